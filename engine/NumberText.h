#pragma once

#include <juce_core/juce_core.h>

// Numbers read from text that comes from outside: stored states, presets, the
// host's and the user's typed values. JUCE's own reader accumulates the
// exponent in an int (a typed "9e33403404540" overflows it); these read the
// decimal form "[+-]digits[.digits][(e|E)[+-]digits]" without a locale and
// saturate the exponent.
namespace NumberText
{
// The number at the start of the text, after leading white space, ignoring
// whatever follows it ("12 ms" reads 12): a typed value. NaN when the text
// starts with no number; an exponent too large gives an infinity or zero.
double readLeading (const juce::String& text);

// Typed text read as JUCE's own reader reads it, without its overflow: the
// leading number, 0 for text that starts with none, NaN for "nan" and an
// infinity for "inf" (any letter case, after an optional sign).
double readTyped (const juce::String& text);

// The whole text as a number, white space around it allowed: a stored value.
// NaN for anything else, infinities included.
double readStored (const juce::String& text);

// A stored value of any type (a number, or text as XML gives it), finite, or
// NaN.
double readStored (const juce::var& value);
} // namespace NumberText
