#include "dsp/FocusStage.h"

#include "dsp/CutoffLimit.h"

FocusStage::FocusStage (float hpMin, float hpMax, float lpMin, float lpMax, float resonanceMin, float resonanceMax)
    : highPassMin (hpMin), highPassMax (hpMax), lowPassMin (lpMin), lowPassMax (lpMax), qMin (resonanceMin), qMax (resonanceMax)
{
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
}

void FocusStage::applyFilterSettings()
{
    const float c = focus;
    const float resonance = qMin + (qMax - qMin) * c;

    // The state-variable filters are only defined below Nyquist.
    highPass.setCutoffFrequency (limitCutoffBelowNyquist (highPassMin + (highPassMax - highPassMin) * c, sampleRate));
    highPass.setResonance (resonance);
    lowPass.setCutoffFrequency (limitCutoffBelowNyquist (lowPassMin + (lowPassMax - lowPassMin) * (1.0f - c), sampleRate));
    lowPass.setResonance (resonance);
}

void FocusStage::setFocus (float newFocus)
{
    focus = newFocus;
    applyFilterSettings();
}

void FocusStage::prepare (double newSampleRate, int blockSize)
{
    sampleRate = (float) newSampleRate;

    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    const juce::dsp::ProcessSpec spec {newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2};
    highPass.prepare (spec);
    lowPass.prepare (spec);
    applyFilterSettings();

    oversampler =
        std::make_unique<juce::dsp::Oversampling<float>> (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));
}

void FocusStage::reset() noexcept
{
    highPass.reset();
    lowPass.reset();
    if (oversampler != nullptr)
        oversampler->reset();
}

float FocusStage::atanApprox (float x) noexcept
{
    const double v = x;
    const double a = std::abs (v);
    return (float) (0.7853981633974483 * v - (a - 1.0) * v * (0.063 * a + (double) 0.2447f));
}

void FocusStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.setNotClear();
    process (juce::dsp::AudioBlock<float> (buffer));
}

void FocusStage::process (juce::dsp::AudioBlock<float> block) noexcept
{
    if (oversampler == nullptr || block.getNumSamples() == 0 || block.getNumChannels() == 0)
        return;

    auto channels = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));

    juce::dsp::ProcessContextReplacing<float> context (channels);
    highPass.process (context);
    lowPass.process (context);

    auto up = oversampler->processSamplesUp (channels);
    for (size_t ch = 0; ch < channels.getNumChannels(); ++ch)
    {
        auto* d = up.getChannelPointer (ch);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const float c = focus;
            const float e = (1.0f + 1.8f * c) * d[i];
            d[i] = atanApprox (e) / 1.5707964f * (0.1f + 0.9f * c) + (1.0f - c) * d[i];
        }
    }
    oversampler->processSamplesDown (channels);
}
