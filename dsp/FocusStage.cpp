/*
 * Implements the focus stage, in which one amount in [0, 1] sets both filter cut-offs and a shared
 * resonance. Each block runs the high-pass into the low-pass sample by sample, then sends the
 * result through a 2x oversampled arctangent-like curve mixed with the dry signal. prepare must
 * run before process, which otherwise returns at once. setFocus retunes both filters immediately,
 * while the drive and mix are taken from focus once at the start of each block's shaping loop.
 */
#include "dsp/FocusStage.h"

#include "dsp/CutoffLimit.h"

FocusStage::FocusStage (float hpMin, float hpMax, float lpMin, float lpMax, float resonanceMin, float resonanceMax)
    : highPassMin (hpMin), highPassMax (hpMax), lowPassMin (lpMin), lowPassMax (lpMax), qMin (resonanceMin), qMax (resonanceMax)
{
    // Tunes the filters at the default 44100 Hz and focus 0.2, so the getters return real values
    // before prepare.
    applyFilterSettings();
}

void FocusStage::Filter::setup (float newCutoff, float newResonance, double rate) noexcept
{
    cutoff = newCutoff;
    resonance = newResonance;
    // Pre-warped integrator gain; for example, 1000 Hz at 44100 Hz gives tan(0.0712) ≈ 0.0714, and
    // with resonance 0.7071 (R2 ≈ 1.414) h = 1 / 1.106 ≈ 0.904.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    R2 = (float) (1.0 / resonance);
    h = (float) (1.0 / (1.0 + R2 * g + g * g));
}

void FocusStage::Filter::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        s1[ch] = s2[ch] = 0.0f;
}

void FocusStage::Filter::snapToZero() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::dsp::util::snapToZero (s1[ch]);
        juce::dsp::util::snapToZero (s2[ch]);
    }
}

void FocusStage::applyFilterSettings()
{
    const float c = focus;
    // Focus 0 gives qMin and focus 1 gives qMax; both filters share this resonance.
    const float resonance = qMin + (qMax - qMin) * c;

    // The state-variable filters are only defined below Nyquist.
    highPass.setup (limitCutoffBelowNyquist (highPassMin + (highPassMax - highPassMin) * c, sampleRate), resonance, filterRate);
    // The low-pass uses 1 - c, so raising focus lowers it while the high-pass rises; at c = 0.25
    // the high-pass sits a quarter of the way from highPassMin to highPassMax and the low-pass
    // three quarters of the way from lowPassMin to lowPassMax.
    lowPass.setup (limitCutoffBelowNyquist (lowPassMin + (lowPassMax - lowPassMin) * (1.0f - c), sampleRate), resonance,
                   filterRate);
}

void FocusStage::setFocus (float newFocus)
{
    focus = newFocus;
    applyFilterSettings();
}

void FocusStage::prepare (double newSampleRate, int blockSize)
{
    sampleRate = (float) newSampleRate;
    filterRate = newSampleRate;
    highPass.reset();
    lowPass.reset();
    applyFilterSettings();

    // One stage means 2x; the oversampler skips reallocation when it was already prepared for
    // blocks this long.
    oversampler.prepare (1, blockSize);
    // Set last, so process stays a no-op until the rate, filters and oversampler are all ready.
    prepared = true;
}

void FocusStage::reset() noexcept
{
    highPass.reset();
    lowPass.reset();
    oversampler.reset();
}

float FocusStage::atanApprox (float x) noexcept
{
    const double v = x;
    const double a = std::abs (v);
    // At |x| = 1 the correction term vanishes and the result is pi/4 · x; the curve is odd, so
    // atanApprox(-x) = -atanApprox(x).
    return (float) (0.7853981633974483 * v - (a - 1.0) * v * (0.063 * a + (double) 0.2447f));
}

template <int channels> void FocusStage::filter (juce::dsp::AudioBlock<float>& block) noexcept
{
    // The high-pass feeds the low-pass sample by sample; the states stay in
    // locals for the block.
    float* d[2] {};
    float hp1[2], hp2[2], lp1[2], lp2[2];
    for (int ch = 0; ch < channels; ++ch)
    {
        d[ch] = block.getChannelPointer ((size_t) ch);
        hp1[ch] = highPass.s1[ch];
        hp2[ch] = highPass.s2[ch];
        lp1[ch] = lowPass.s1[ch];
        lp2[ch] = lowPass.s2[ch];
    }
    // Precomputing g + R2 turns the high-pass output into h (x - s1 (g + R2) - s2), the form used
    // on the next lines.
    const float hg = highPass.g, hSum = highPass.g + highPass.R2, hh = highPass.h;
    const float lg = lowPass.g, lSum = lowPass.g + lowPass.R2, lh = lowPass.h;

    const auto n = block.getNumSamples();
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const float yHP = hh * (d[ch][i] - hp1[ch] * hSum - hp2[ch]);
            const float hBP = yHP * hg + hp1[ch];
            hp1[ch] = yHP * hg + hBP;
            const float hLP = hBP * hg + hp2[ch];
            hp2[ch] = hBP * hg + hLP;

            // The low-pass takes yHP, the high-pass output, as its input; that is what puts the
            // two filters in series.
            const float yHP2 = lh * (yHP - lp1[ch] * lSum - lp2[ch]);
            const float yBP = yHP2 * lg + lp1[ch];
            lp1[ch] = yHP2 * lg + yBP;
            const float yLP = yBP * lg + lp2[ch];
            lp2[ch] = yBP * lg + yLP;
            // Only the low-pass output is written back, so the sample leaves as band-passed audio.
            d[ch][i] = yLP;
        }

    for (int ch = 0; ch < channels; ++ch)
    {
        highPass.s1[ch] = hp1[ch];
        highPass.s2[ch] = hp2[ch];
        lowPass.s1[ch] = lp1[ch];
        lowPass.s2[ch] = lp2[ch];
    }
    // Done once per block, after the states are stored, to keep the per-sample loop free of
    // branches.
    highPass.snapToZero();
    lowPass.snapToZero();
}

void FocusStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // The block writes through raw channel pointers, so the buffer's clear flag is dropped first.
    buffer.setNotClear();
    process (juce::dsp::AudioBlock<float> (buffer));
}

void FocusStage::process (juce::dsp::AudioBlock<float> block) noexcept
{
    if (!prepared || block.getNumSamples() == 0 || block.getNumChannels() == 0)
        return;

    // At most two channels are used; any further channels pass through untouched.
    auto channels = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));

    if (channels.getNumChannels() == 2)
        filter<2> (channels);
    else
        filter<1> (channels);

    // The amount is read once per block (its owner changes it between
    // blocks), which lets the loop run over several samples at a time.
    const float c = focus;
    // At c = 0 the drive is 1, wet 0.1 and dry 1, so a little curve is always mixed in; at c = 1
    // the drive is 2.8, wet 1 and dry 0. Dividing by pi/2 scales the curve so that an input of 1
    // maps to 0.5 before the wet gain.
    const float drive = 1.0f + 1.8f * c, wet = 0.1f + 0.9f * c, dry = 1.0f - c;
    // The 2x samples live inside the oversampler until processSamplesDown writes them back over
    // channels.
    auto up = oversampler.processSamplesUp (channels);
    for (size_t ch = 0; ch < channels.getNumChannels(); ++ch)
    {
        auto* d = up.getChannelPointer (ch);
        const auto n = up.getNumSamples();
        for (size_t i = 0; i < n; ++i)
            d[i] = atanApprox (drive * d[i]) / 1.5707964f * wet + dry * d[i];
    }
    oversampler.processSamplesDown (channels);
}
