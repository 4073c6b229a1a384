/*
 * Turns parameter values into text and typed numbers back into values. rounded scales by 1, 10 or
 * 100 from decimals, and number prints with "%.6g". The percent and hertz formats build on
 * withUnit; some formats and parses use min and max, others ignore them.
 */
#include "engine/ValueText.h"

#include <cmath>
#include <cstdio>

namespace ValueText
{
float rounded (float v, int decimals)
{
    const float scale = decimals <= 0 ? 1.0f : (decimals == 1 ? 10.0f : 100.0f);
    return std::round (v * scale) / scale;
}

juce::String number (float v)
{
    // A value equal to zero, -0.0 included, becomes +0, so "%g" never prints "-0".
    if (v == 0.0f)
        v = 0.0f;
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", (double) v);
    return text;
}

juce::String withUnit (float v, int decimals, const juce::String& unit) { return number (rounded (v, decimals)) + unit; }

juce::String percent (float v, float, float) { return withUnit (v * 100.0f, 0, "%"); }

float fromPercent (float n, float, float) { return n / 100.0f; }

juce::String percentOfRange (float v, float min, float max)
{
    return withUnit (max > min ? (v - min) * 100.0f / (max - min) : 0.0f, 0, "%");
}

float fromPercentOfRange (float n, float min, float max) { return min + (max - min) * n / 100.0f; }

juce::String hertz (float v, float, float) { return withUnit (v, 0, "hz"); }
} // namespace ValueText
