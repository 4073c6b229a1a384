#include "dsp/HalfBandOversampler.h"

namespace
{
constexpr int width = 4; // direct 0, direct 1, delayed 0, delayed 1
}

void HalfBandOversampler::Cascade::design (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // JUCE's order: the direct path's stages, then the delayed path's after
    // its leading delay; the first half (rounded up) runs as the direct path.
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int numStages = (int) coefficients.size();
    const int delayedStages = numStages / 2, directStages = numStages - delayedStages;
    pairedStages = delayedStages;
    extraDirectStage = directStages > delayedStages;

    alpha.clear();
    for (int k = 0; k < pairedStages; ++k)
    {
        Lanes a;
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
            const Lanes out = a * x + s[k];
            s[k] = x - a * out;
            x = out;
        }
        if (extra)
        {
            const Lanes a = alpha[(size_t) pairs];
            const Lanes out = a * x + s[pairs];
            s[pairs] = x - a * out;
            x = (out & directLanes) + (x & ~directLanes);
        }
        x.copyToRawArray (data + width * i);
    }
}

void HalfBandOversampler::Cascade::run (float* data, int n, bool secondChannel) noexcept
{
    Lanes s[maxStages];
    const int stages = (int) state.size();
    for (int k = 0; k < stages; ++k)
        s[k] = state[(size_t) k];

    // The designs in use have three paired stages; with the count known to
    // the compiler, the states stay in registers.
    if (pairedStages == 3 && extraDirectStage)
        runStages<3, true> (data, n, s);
    else if (pairedStages == 3)
        runStages<3, false> (data, n, s);
    else
        runStages<0, false> (data, n, s);

    // A mono block leaves the second channel's states as they were.
    using Mask = Lanes::vMaskType;
    Mask keepSecond = Mask::expand (0);
    if (!secondChannel)
        keepSecond[1] = keepSecond[3] = ~0u;

    for (int k = 0; k < stages; ++k)
    {
        Lanes next = (s[k] & ~keepSecond) + (state[(size_t) k] & keepSecond);
        // States within 1e-8 of 0 become 0, as JUCE does after every block.
        for (size_t lane = 0; lane < Lanes::size(); ++lane)
        {
            float v = next[lane];
            juce::dsp::util::snapToZero (v);
            next[lane] = v;
        }
        state[(size_t) k] = next;
    }
}

void HalfBandOversampler::prepare (int maxBlockSize)
{
    // The settings of juce::dsp::Oversampling's first stage at maximum quality.
    up.design (0.10f * 0.5f, -90.0f);
    down.design (0.12f * 0.5f, -75.0f);
    const int n = juce::jmax (1, maxBlockSize);
    upBuffer.setSize (2, 2 * n);
    frames.assign ((size_t) (width * n), 0.0f);
    jassert (Lanes::isSIMDAligned (frames.data()));
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    up.reset();
    down.reset();
    delayDown[0] = delayDown[1] = 0.0f;
    upBuffer.clear();
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const bool stereo = block.getNumChannels() > 1;
    const float* in0 = block.getChannelPointer (0);
    const float* in1 = stereo ? block.getChannelPointer (1) : nullptr;
    float* f = frames.data();
    for (int i = 0; i < n; ++i)
    {
        f[width * i] = f[width * i + 2] = in0[i];
        f[width * i + 1] = f[width * i + 3] = stereo ? in1[i] : 0.0f;
    }

    up.run (f, n, stereo);

    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        float* out = upBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = f[width * i + c];
            out[2 * i + 1] = f[width * i + 2 + c];
        }
    }
    return juce::dsp::AudioBlock<float> (upBuffer).getSubBlock (0, (size_t) (2 * n));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channels = juce::jmin (2, (int) block.getNumChannels());
    float* f = frames.data();
    for (int c = 0; c < 2; ++c)
    {
        const float* in = upBuffer.getReadPointer (c < channels ? c : 0);
        for (int i = 0; i < n; ++i)
        {
            f[width * i + c] = in[2 * i];
            f[width * i + 2 + c] = in[2 * i + 1];
        }
    }

    down.run (f, n, channels > 1);

    for (int c = 0; c < channels; ++c)
    {
        float* out = block.getChannelPointer ((size_t) c);
        float delay = delayDown[c];
        for (int i = 0; i < n; ++i)
        {
            out[i] = (delay + f[width * i + c]) * 0.5f;
            delay = f[width * i + 2 + c];
        }
        delayDown[c] = delay;
    }
}
