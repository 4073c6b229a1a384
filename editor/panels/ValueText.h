#pragma once

#include <juce_core/juce_core.h>

// Knob value texts of the unit panels: a number rounded half away from zero
// in single precision, written with at most six significant digits, no
// trailing zeros and no decimal point for whole numbers, then a unit text.
namespace ValueText
{
// v rounded to a number of decimals (0, 1 or 2), halves away from zero.
float rounded (float v, int decimals);
// The number as value texts write it ("-0" becomes "0").
juce::String number (float v);
// rounded and written, followed by the unit text.
juce::String withUnit (float v, int decimals, const juce::String& unit);
} // namespace ValueText
