#pragma once

#include <juce_core/juce_core.h>

// Filters are designed for cut-offs up to 22 kHz, which lie at or above half
// the sample rate at the lower supported rates. Every designed cut-off goes
// through this limit, which keeps it just below Nyquist (and leaves 22 kHz at
// 44.1 kHz untouched).
inline constexpr double maxCutoffFraction = 0.499;

// The highest cut-off a filter runs at for a sample rate.
inline float nyquistCutoffLimit (double sampleRate) noexcept { return (float) (sampleRate * maxCutoffFraction); }

inline float limitCutoffBelowNyquist (float hz, double sampleRate) noexcept
{
    return juce::jmin (hz, nyquistCutoffLimit (sampleRate));
}

// The same, and at least 1 Hz: for designs that take no cut-off at or below 0
// (an unusable value, NaN included, comes out as 1 Hz).
inline float limitCutoffToAudioBand (float hz, double sampleRate) noexcept
{
    return juce::jmax (1.0f, limitCutoffBelowNyquist (hz, sampleRate));
}
