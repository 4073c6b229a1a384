/*
 * Builds a 32-value table for each icon id once, into a static array shared by later calls, and
 * turns the chosen table into a polyline across the picture inset by 4 pixels; renderWaveformIcon
 * strokes that path into a fresh transparent image.
 */
#include "kit/WaveformIcon.h"

#include <array>
#include <cmath>

namespace
{
constexpr int tableSize = 32;
using Table = std::array<float, tableSize>;

Table makeTable (int id)
{
    Table q {};
    for (int i = 0; i < tableSize; ++i)
    {
        const float x = (float) i;
        switch (id)
        {
            case 0:
                q[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * x / 31.0f);
                break;
            case 1:
                // Rises from -1 at 0 to 1 at 16, falls to -0.75 at 30, and drops to -1 at 31.
                q[(size_t) i] = i <= 16 ? -1.0f + x / 8.0f : (i <= 30 ? 1.0f - (x - 16.0f) / 8.0f : -1.0f);
                break;
            case 2:
                q[(size_t) i] = (i == 0 || i == 31) ? -1.0f : 1.0f;
                break;
            case 3:
                q[(size_t) i] = i == 0 ? -1.0f : 1.0f - 2.0f * x / 31.0f;
                break;
            default:
                break;
        }
    }

    // Only even entries get values; odd ones stay 0, and waveformIconPath skips them with a stride
    // of 2.
    if (id == 4)
    {
        static constexpr float randomValues[] = {0.347562f,  -0.963684f, -0.775309f, 0.146272f,  0.396156f, -0.775834f,
                                                 -0.986126f, 0.453447f,  -0.864014f, -0.566629f, 0.100206f, -0.518064f,
                                                 -0.86664f,  0.234584f,  0.148309f,  0.00629998f};
        for (int k = 0; k < 16; ++k)
            q[(size_t) (2 * k)] = randomValues[k];
    }
    return q;
}
} // namespace

juce::Path waveformIconPath (int id, float width, float height)
{
    juce::Path path;
    if (!juce::isPositiveAndBelow (id, 5))
        return path;

    static const std::array<Table, 5> tables {makeTable (0), makeTable (1), makeTable (2), makeTable (3), makeTable (4)};
    const auto& q = tables[(size_t) id];

    const float x0 = 4.0f, y0 = 4.0f;
    // Truncating first, e.g. width 20.7 gives w 12, so x runs from 4 to 16.
    const float w = (float) juce::jmax (0, (int) width - 8);
    const float h = (float) juce::jmax (0, (int) height - 8);
    const int stride = id == 4 ? 2 : 1;

    for (int i = 0; i < tableSize; i += stride)
    {
        // Dividing by 31 puts index 31 at the right edge; value 1 maps to y0 and -1 to y0 + h.
        const juce::Point<float> point {x0 + w * (float) i / 31.0f, y0 - (q[(size_t) i] - 1.0f) * h * 0.5f};
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

juce::Image renderWaveformIcon (int id, float width, float height, juce::Colour colour)
{
    // Sizes below 1 still give a 1x1 image.
    const int w = juce::jmax (1, (int) width), h = juce::jmax (1, (int) height);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.strokePath (waveformIconPath (id, width, height),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    return image;
}
