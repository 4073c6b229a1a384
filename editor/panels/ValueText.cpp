/*
 * Formats knob values by rounding them to 0 to 2 decimals and printing them with "%.6g". For
 * example, 1.25f at one decimal becomes 12.5, which rounds to 13 and prints as "1.3".
 */
#include "editor/panels/ValueText.h"

#include <cmath>
#include <cstdio>

namespace ValueText
{
float rounded (float v, int decimals)
{
    // Any decimals above 2 round to two.
    const float scale = decimals <= 0 ? 1.0f : (decimals == 1 ? 10.0f : 100.0f);
    return std::round (v * scale) / scale;
}

juce::String number (float v)
{
    if (v == 0.0f)
        v = 0.0f;
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", (double) v);
    return text;
}

juce::String withUnit (float v, int decimals, const juce::String& unit) { return number (rounded (v, decimals)) + unit; }
} // namespace ValueText
