#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The numbers of the value texts of the scope panels (Regulator, Adsr,
// EnvFollower).
namespace panelSupport
{
// v rounded to a number of decimals, halves away from zero.
float rounded (float v, int decimals);
// A number in general form: at most six significant digits, no trailing
// zeros, no decimal point for whole numbers ("-0" is written "0").
juce::String number (float v);
} // namespace panelSupport
