/*
 * Rounds and prints the numbers shown in scope panels' value texts.
 */
#include "editor/panels/ScopePanelSupport.h"

#include <cmath>
#include <cstdio>

namespace panelSupport
{
float rounded (float v, int decimals)
{
    const float scale = std::pow (10.0f, (float) decimals);
    return std::round (v * scale) / scale;
}

juce::String number (float v)
{
    char text[32];
    // Adding 0.0 turns -0.0 into +0.0 before formatting.
    std::snprintf (text, sizeof (text), "%.6g", (double) v + 0.0);
    const juce::String s (text);
    return s == "-0" ? juce::String ("0") : s;
}
} // namespace panelSupport
