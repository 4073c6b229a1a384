#pragma once

#include "dsp/HalfBandOversampler.h"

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

    // Filters for two channels and blocks of at most blockSize samples, every
    // state cleared. The oversampler is rebuilt (allocates) unless it was
    // prepared for blocks at least as long before.
    void prepare (double newSampleRate, int blockSize);

    // In place over the buffer's first two channels; at most the prepared
    // block size. Does nothing before prepare.
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    // Clears the filters' and the oversampler's memory.
    void reset() noexcept;

    // pi/4 x - x (|x| - 1)(0.2447 + 0.063 |x|), evaluated in double precision.
    static float atanApprox (float x) noexcept;

    // The cut-offs and resonance the filters run with for the current focus.
    float getHighPassCutoff() const noexcept { return highPass.cutoff; }
    float getLowPassCutoff() const noexcept { return lowPass.cutoff; }
    float getResonance() const noexcept { return lowPass.resonance; }

private:
    // A topology-preserving state-variable filter for two channels: JUCE's
    // StateVariableTPTFilter, computed in the same order, with the high-pass
    // and the low-pass run in one pass over the block.
    struct Filter
    {
        // g = tan(pi f / rate), R2 = 1 / resonance, h = 1 / (1 + R2 g + g^2).
        void setup (float newCutoff, float newResonance, double rate) noexcept;
        void reset() noexcept;
        // States within 1e-8 of 0 become 0, as JUCE does after every block.
        void snapToZero() noexcept;

        float cutoff = 1000.0f, resonance = 0.70710678f;
        float g = 0.0f, R2 = 0.0f, h = 0.0f;
        float s1[2] {}, s2[2] {};
    };

    void applyFilterSettings();
    template <int channels> void filter (juce::dsp::AudioBlock<float>& block) noexcept;

    float sampleRate = 44100.0f;
    float focus = 0.2f;
    float highPassMin, highPassMax, lowPassMin, lowPassMax, qMin, qMax;
    double filterRate = 44100.0;
    HalfBandOversampler oversampler;
    bool prepared = false;
    Filter highPass, lowPass;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusStage)
};
