#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <cstring>

// True when every sample of every channel of the block is finite. Meant for a
// once-per-block check of a unit's output: a float is NaN or infinite exactly
// when its exponent bits are all set, a test on the bits that the compiler runs
// over several samples at a time.
inline bool isFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    std::uint32_t nonFinite = 0;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* d = block.getChannelPointer (ch);
        for (size_t j = 0; j < block.getNumSamples(); ++j)
        {
            std::uint32_t bits;
            std::memcpy (&bits, d + j, sizeof bits);
            nonFinite |= (bits & exponentBits) == exponentBits ? 1u : 0u;
        }
    }
    return nonFinite == 0;
}
