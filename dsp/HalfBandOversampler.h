#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Two-times oversampling of up to two channels by JUCE's half-band polyphase
// IIR design at its highest quality, as `juce::dsp::Oversampling<float>` with
// one stage, filterHalfBandPolyphaseIIR and maximum quality computes it. The
// coefficients come from JUCE's filter design; the cascades of first-order
// all-passes run with both channels and both polyphase paths as the four lanes
// of one SIMD register, lane for lane in the same order of operations, so the
// samples are the same.
class HalfBandOversampler
{
public:
    using Lanes = juce::dsp::SIMDRegister<float>;

    // Designs the filters and sizes the buffers for blocks of at most
    // maxBlockSize samples. Allocates.
    void prepare (int maxBlockSize);
    void reset() noexcept;

    // Twice the samples of the block's (at most two) channels; the result
    // lives in this object until the next call.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept;
    // Back to the block's rate, written into the block.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

private:
    // One direction: the cascade of each path, lanes (direct 0, direct 1,
    // delayed 0, delayed 1). The direct path may have one stage more, run on
    // its lanes alone.
    struct Cascade
    {
        void design (float transitionWidth, float stopbandDb);
        // Runs n frames of four lanes in place; lanes the mask keeps get
        // their state back afterwards.
        void run (float* frames, int n, bool secondChannel) noexcept;
        void reset() noexcept;
        template <int fixedPairs, bool fixedExtra> void runStages (float* frames, int n, Lanes* states) const noexcept;

        static constexpr int maxStages = 32;
        std::vector<Lanes> alpha, state;
        int pairedStages = 0;
        bool extraDirectStage = false;
    };

    Cascade up, down;
    juce::AudioBuffer<float> upBuffer;
    std::vector<float> frames;
    float delayDown[2] {};
};
