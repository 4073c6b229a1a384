#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// One-knob tone and drive stage: a "focus" amount from 0 to 1 narrows the band
// between a high-pass and a low-pass and raises their resonance, then drives a
// 2x oversampled arctangent-like curve harder while mixing more of it in.
class FocusStage
{
public:
    FocusStage (float highPassMin, float highPassMax, float lowPassMin, float lowPassMax, float qMin, float qMax);

    // Stores the amount and retunes both filters at once.
    void setFocus (float newFocus);

    // Filters for two channels and blocks of at most blockSize samples; the
    // oversampler is rebuilt. Allocates: call it off the audio thread.
    void prepare (double newSampleRate, int blockSize);

    // In place over the buffer's first two channels; at most the prepared
    // block size. Does nothing before prepare.
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    // pi/4 x - x (|x| - 1)(0.2447 + 0.063 |x|), evaluated in double precision.
    static float atanApprox (float x) noexcept;

    // The cut-offs and resonance the filters run with for the current focus.
    float getHighPassCutoff() const noexcept { return highPass.getCutoffFrequency(); }
    float getLowPassCutoff() const noexcept { return lowPass.getCutoffFrequency(); }
    float getResonance() const noexcept { return lowPass.getResonance(); }

private:
    void applyFilterSettings();

    float sampleRate = 44100.0f;
    float focus = 0.2f;
    float highPassMin, highPassMax, lowPassMin, lowPassMax, qMin, qMax;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusStage)
};
