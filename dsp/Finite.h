#pragma once

#include <juce_dsp/juce_dsp.h>

// True when every sample of every channel of the block is finite. Meant for a
// once-per-block check of a unit's output: x - x is 0 for every finite x and
// NaN for NaN and infinities, so one sum tells.
inline bool isFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    float sum = 0.0f;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* d = block.getChannelPointer (ch);
        for (size_t j = 0; j < block.getNumSamples(); ++j)
            sum += d[j] - d[j];
    }
    return sum == 0.0f;
}
