#pragma once

#include <juce_core/juce_core.h>

// How a unit parameter's value reads as text and how a typed number reads
// back: numbers rounded half away from zero in single precision, written with
// at most six significant digits, no trailing zeros and no decimal point for
// whole numbers, then a unit text. A unit names these in its parameter
// declarations; the panels show them.
namespace ValueText
{
// The value text of a value in the range min..max.
using Format = juce::String (*) (float value, float min, float max);
// The value a typed number means in the range min..max; a result that is not
// a number keeps the value as it is.
using Parse = float (*) (float typed, float min, float max);

// v rounded to a number of decimals (0, 1 or 2), halves away from zero.
float rounded (float v, int decimals);
// The number as value texts write it ("-0" becomes "0").
juce::String number (float v);
// rounded and written, followed by the unit text.
juce::String withUnit (float v, int decimals, const juce::String& unit);

// Texts several kinds share.
// The value x 100 as a whole percentage ("25%"); typed: the percentage.
juce::String percent (float value, float min, float max);
float fromPercent (float typed, float min, float max);
// Where the value stands in its range, as a whole percentage (0% for an empty
// range); typed: that percentage of the range.
juce::String percentOfRange (float value, float min, float max);
float fromPercentOfRange (float typed, float min, float max);
// Whole hertz ("120hz").
juce::String hertz (float value, float min, float max);
} // namespace ValueText
