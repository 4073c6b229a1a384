/*
 * Oversamples by running a chain of 2x stages, each with an up and a down cascade of first-order
 * all-passes. On the way up each stage doubles the rate into its own buffer, and the next stage
 * reads that buffer. On the way down the stages run in reverse, each halving into the buffer below
 * it and finally into the caller's block. Every cascade works on the shared scratch array frames,
 * which holds four floats per sample: both channels on the direct path, then both on the delayed
 * path, so one SIMD register carries a whole frame. The down pass reads the last stage's buffer,
 * which processSamplesUp returned and the caller changed in place.
 */
#include "dsp/HalfBandOversampler.h"

namespace
{
constexpr int width = 4; // direct 0, direct 1, delayed 0, delayed 1
}

void HalfBandOversampler::Cascade::design (float transitionWidth, float stopbandDb)
{
    // Each all-pass section in the design holds its single first-order coefficient at
    // coefficients[0].
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // JUCE's order: the direct path's stages, then the delayed path's after
    // its leading delay; the first half (rounded up) runs as the direct path.
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int numStages = (int) coefficients.size();
    // With 5 coefficients, delayedStages is 2 and directStages is 3, giving two paired stages plus
    // one direct stage alone; with 6, it is three and three with no extra stage.
    const int delayedStages = numStages / 2, directStages = numStages - delayedStages;
    pairedStages = delayedStages;
    extraDirectStage = directStages > delayedStages;

    alpha.clear();
    for (int k = 0; k < pairedStages; ++k)
    {
        Lanes a;
        // Lanes 0 and 1 (both channels' direct path) take direct coefficient k; lanes 2 and 3 take
        // the delayed path's k-th coefficient, which starts at index directStages.
        a[0] = a[1] = coefficients[(size_t) k];
        a[2] = a[3] = coefficients[(size_t) (directStages + k)];
        alpha.push_back (a);
    }
    if (extraDirectStage)
    {
        Lanes a = Lanes::expand (0.0f);
        a[0] = a[1] = coefficients[(size_t) (directStages - 1)];
        alpha.push_back (a);
    }
    jassert (alpha.size() <= (size_t) maxStages);
    state.assign (alpha.size(), Lanes::expand (0.0f));
}

void HalfBandOversampler::Cascade::reset() noexcept
{
    for (auto& s : state)
        s = Lanes::expand (0.0f);
}

template <int fixedPairs, bool fixedExtra>
void HalfBandOversampler::Cascade::runStages (float* data, int n, Lanes* s) const noexcept
{
    // fixedPairs 0: the counts are taken at run time.
    const int pairs = fixedPairs > 0 ? fixedPairs : pairedStages;
    const bool extra = fixedPairs > 0 ? fixedExtra : extraDirectStage;
    using Mask = Lanes::vMaskType;
    Mask directLanes = Mask::expand (0);
    directLanes[0] = directLanes[1] = ~0u;

    for (int i = 0; i < n; ++i)
    {
        Lanes x = Lanes::fromRawArray (data + width * i);
        for (int k = 0; k < pairs; ++k)
        {
            const Lanes a = alpha[(size_t) k];
            // First-order all-pass: out = a x + s, then s = x - a out; for example, a = 0.5, s =
            // 0, x = 1 gives out 0.5 and a new state of 0.75.
            const Lanes out = a * x + s[k];
            s[k] = x - a * out;
            x = out;
        }
        if (extra)
        {
            const Lanes a = alpha[(size_t) pairs];
            const Lanes out = a * x + s[pairs];
            s[pairs] = x - a * out;
            // The mask keeps the extra stage's output on lanes 0 and 1 and passes x through on
            // lanes 2 and 3.
            x = (out & directLanes) + (x & ~directLanes);
        }
        x.copyToRawArray (data + width * i);
    }
}

void HalfBandOversampler::Cascade::run (float* data, int n, bool secondChannel) noexcept
{
    // Working copies on the stack, bounded by maxStages, the limit that design asserts.
    Lanes s[maxStages];
    const int count = (int) state.size();
    for (int k = 0; k < count; ++k)
        s[k] = state[(size_t) k];

    // The designs in use have two or three paired stages; with the count
    // known to the compiler, the states stay in registers.
    switch (pairedStages * 2 + (extraDirectStage ? 1 : 0))
    {
        // The key is pairs × 2 + extra; for example, two pairs with an extra direct stage give 5.
        // Any other layout takes the run-time loop in the default case.
        case 2 * 2 + 0:
            runStages<2, false> (data, n, s);
            break;
        case 2 * 2 + 1:
            runStages<2, true> (data, n, s);
            break;
        case 3 * 2 + 0:
            runStages<3, false> (data, n, s);
            break;
        case 3 * 2 + 1:
            runStages<3, true> (data, n, s);
            break;
        default:
            runStages<0, false> (data, n, s);
            break;
    }

    static_assert (Lanes::size() == (size_t) width, "four lanes per register");

    // States within 1e-8 of 0 become 0, as JUCE's snapToZero does after
    // every block (a NaN fails both comparisons and becomes 0 there too).
    const Lanes above = Lanes::expand (1.0e-8f), below = Lanes::expand (-1.0e-8f);
    // Each comparison yields all-ones bits in a lane where |v| > 1e-8, so ANDing keeps those lanes
    // and zeroes the rest.
    auto snapped = [&] (Lanes v) noexcept { return v & (Lanes::greaterThan (v, above) | Lanes::lessThan (v, below)); };

    if (secondChannel)
    {
        for (int k = 0; k < count; ++k)
            state[(size_t) k] = snapped (s[k]);
        return;
    }

    // A mono block leaves the second channel's states as they were.
    using Mask = Lanes::vMaskType;
    // Lanes 1 and 3 are the second channel's direct and delayed paths.
    alignas (32) static constexpr uint32_t secondLanes[width] = {0u, ~0u, 0u, ~0u};
    const Mask keepSecond = Mask::fromRawArray (secondLanes);
    for (int k = 0; k < count; ++k)
        state[(size_t) k] = snapped ((s[k] & ~keepSecond) + (state[(size_t) k] & keepSecond));
}

void HalfBandOversampler::prepare (int numStages, int maxBlockSize)
{
    // Designed for as many stages and sized for blocks at least as long
    // already: only the states start again.
    const auto numStagesWanted = (size_t) juce::jlimit (1, 3, numStages);
    if (stages.size() == numStagesWanted && juce::jmax (1, maxBlockSize) <= preparedBlockSize)
    {
        reset();
        return;
    }
    preparedBlockSize = juce::jmax (1, maxBlockSize);

    stages.resize (numStagesWanted);
    int n = juce::jmax (1, maxBlockSize);
    for (size_t k = 0; k < stages.size(); ++k)
    {
        // The settings of juce::dsp::Oversampling's stage k at maximum quality.
        const float widthFactor = k == 0 ? 0.5f : 1.0f;
        // Stage 0 uses a transition of 0.05 with a -90 dB stopband going up and 0.06 with -75 dB
        // going down; each later stage uses 0.10 or 0.12, with stopbands 10 dB higher per stage.
        stages[k].upCascade.design (0.10f * widthFactor, -90.0f + 10.0f * (float) k);
        stages[k].downCascade.design (0.12f * widthFactor, -75.0f + 10.0f * (float) k);
        // n doubles before sizing; with 256-sample blocks and two stages the buffers hold 512 and
        // 1024 samples.
        n *= 2;
        stages[k].buffer.setSize (2, n);
    }
    // Four lanes for every sample a stage reads.
    frames.assign ((size_t) (width * n / 2), 0.0f);
    jassert (Lanes::isSIMDAligned (frames.data()));
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.upCascade.reset();
        stage.downCascade.reset();
        stage.delayDown[0] = stage.delayDown[1] = 0.0f;
        stage.buffer.clear();
    }
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept
{
    channelsInUse = juce::jmin (2, (int) block.getNumChannels());
    auto input = block;
    for (auto& stage : stages)
    {
        stage.up (input, channelsInUse, frames.data());
        // Each stage's output, twice as long as its input, becomes the next stage's input.
        input = juce::dsp::AudioBlock<float> (stage.buffer).getSubBlock (0, 2 * input.getNumSamples());
    }
    return input;
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int channels = juce::jmin (2, (int) block.getNumChannels());
    // Walks from the top stage down to stage 1, with each stage reducing its buffer into the one
    // below; with two stages and 256 samples, stage 1 writes 256 << 1 = 512 samples into stage 0's
    // buffer.
    for (size_t k = stages.size(); k-- > 1;)
    {
        auto lower = juce::dsp::AudioBlock<float> (stages[k - 1].buffer).getSubBlock (0, block.getNumSamples() << k);
        stages[k].down (lower, channels, frames.data());
    }
    // Stage 0 halves its buffer back into the caller's block.
    stages[0].down (block, channels, frames.data());
}

void HalfBandOversampler::Stage::up (const juce::dsp::AudioBlock<float>& block, int channels, float* f) noexcept
{
    const int n = (int) block.getNumSamples();
    const bool stereo = channels > 1;
    const float* in0 = block.getChannelPointer (0);
    // For mono, channel 0 also fills the second channel's lanes; run then discards their states.
    const float* in1 = block.getChannelPointer (stereo ? 1 : 0);
    for (int i = 0; i < n; ++i)
    {
        // Each input sample feeds both polyphase paths; the direct path's result becomes the even
        // output sample and the delayed path's the odd one.
        f[width * i] = f[width * i + 2] = in0[i];
        f[width * i + 1] = f[width * i + 3] = in1[i];
    }

    upCascade.run (f, n, stereo);

    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = f[width * i + c];
            out[2 * i + 1] = f[width * i + 2 + c];
        }
    }
}

void HalfBandOversampler::Stage::down (juce::dsp::AudioBlock<float>& block, int channels, float* f) noexcept
{
    const int n = (int) block.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        // For mono, channel 0 is read into both channel lanes.
        const float* in = buffer.getReadPointer (c < channels ? c : 0);
        for (int i = 0; i < n; ++i)
        {
            // Even samples go to the direct lanes and odd samples to the delayed lanes.
            f[width * i + c] = in[2 * i];
            f[width * i + 2 + c] = in[2 * i + 1];
        }
    }

    downCascade.run (f, n, channels > 1);

    for (int c = 0; c < channels; ++c)
    {
        float* out = block.getChannelPointer ((size_t) c);
        float delay = delayDown[c];
        for (int i = 0; i < n; ++i)
        {
            // The output averages the current direct result with the previous frame's delayed
            // result; delayDown carries that value across blocks. For example, 0.4 and 0.2 give
            // 0.3.
            out[i] = (delay + f[width * i + c]) * 0.5f;
            delay = f[width * i + 2 + c];
        }
        delayDown[c] = delay;
    }
}
