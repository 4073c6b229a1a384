#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Oversampling of up to two channels by 2, 4 or 8 with JUCE's half-band
// polyphase IIR designs at their highest quality, as
// `juce::dsp::Oversampling<float>` with filterHalfBandPolyphaseIIR and maximum
// quality computes it: the same designs per 2x stage (coefficients from JUCE's
// filter design), the same cascades of first-order all-passes, run with both
// channels and both polyphase paths as the four lanes of one SIMD register,
// lane for lane in the same order of operations. Stereo blocks give the same
// samples; a mono block leaves the second channel's filter states as they were.
class HalfBandOversampler
{
public:
    using Lanes = juce::dsp::SIMDRegister<float>;

    // 2^numStages times oversampling (1 to 3 stages) for blocks of at most
    // maxBlockSize samples, with cleared states. Allocates, unless it was
    // prepared for as many stages and blocks at least as long before.
    void prepare (int numStages, int maxBlockSize);
    void reset() noexcept;

    // The oversampled samples of the block's (at most two) channels; they
    // live in this object until the next call.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept;
    // Back to the block's rate, written into the block.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

private:
    // One direction of one stage: the cascade of each path, lanes (direct 0,
    // direct 1, delayed 0, delayed 1). The direct path may have one stage
    // more, run on its lanes alone.
    struct Cascade
    {
        void design (float transitionWidth, float stopbandDb);
        // Runs n frames of four lanes in place; without a second channel its
        // lanes' states stay as they were.
        void run (float* frames, int n, bool secondChannel) noexcept;
        void reset() noexcept;
        template <int fixedPairs, bool fixedExtra> void runStages (float* frames, int n, Lanes* states) const noexcept;

        static constexpr int maxStages = 32;
        std::vector<Lanes> alpha, state;
        int pairedStages = 0;
        bool extraDirectStage = false;
    };

    // One 2x stage: its up and down cascades and the samples it made.
    struct Stage
    {
        void up (const juce::dsp::AudioBlock<float>& block, int channels, float* frames) noexcept;
        void down (juce::dsp::AudioBlock<float>& block, int channels, float* frames) noexcept;

        Cascade upCascade, downCascade;
        juce::AudioBuffer<float> buffer;
        float delayDown[2] {};
    };

    std::vector<Stage> stages;
    std::vector<float> frames;
    int channelsInUse = 2;
    int preparedBlockSize = 0;
};
