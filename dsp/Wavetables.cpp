#include "dsp/Wavetables.h"

#include <array>

namespace
{
using Points = std::array<float, lfoTableSize>;

juce::dsp::LookupTable<float> makeTable (const Points& points)
{
    return juce::dsp::LookupTable<float> ([&points] (size_t i) { return points[i]; }, lfoTableSize);
}

Points sinePoints()
{
    // The sine spans 1023 points, so the last step of the table stays near 0.
    Points t {};
    for (int i = 0; i < lfoTableSize; ++i)
        t[(size_t) i] = std::sin ((float) i * 6.2831855f / 1023.0f);
    return t;
}

Points trianglePoints()
{
    Points t {};
    for (int i = 1; i < lfoTableSize; ++i)
        t[(size_t) i] = t[(size_t) i - 1] + ((i <= 256 || i > 768) ? 1.0f / 256.0f : -1.0f / 256.0f);
    return t;
}

Points squarePoints()
{
    Points t {};
    for (int i = 0; i < lfoTableSize; ++i)
        t[(size_t) i] = i < 512 ? 1.0f : -1.0f;
    return t;
}

Points sawPoints()
{
    // The ramp wraps one point after it passes 1 (t[513] is 1.001953125).
    Points t {};
    for (int i = 1; i < lfoTableSize; ++i)
        t[(size_t) i] = t[(size_t) i - 1] > 1.0f ? -1.0f : t[(size_t) i - 1] + 1.0f / 512.0f;
    return t;
}

// Built when the module loads, before any unit exists.
const juce::dsp::LookupTable<float> sineTable = makeTable (sinePoints());
const juce::dsp::LookupTable<float> triangleTable = makeTable (trianglePoints());
const juce::dsp::LookupTable<float> squareTable = makeTable (squarePoints());
const juce::dsp::LookupTable<float> sawTable = makeTable (sawPoints());
} // namespace

const juce::dsp::LookupTable<float>& lfoSineTable() { return sineTable; }
const juce::dsp::LookupTable<float>& lfoTriangleTable() { return triangleTable; }
const juce::dsp::LookupTable<float>& lfoSquareTable() { return squareTable; }
const juce::dsp::LookupTable<float>& lfoSawTable() { return sawTable; }
