#pragma once

#include <cmath>

// One-pole low-pass: state = b * state + a * x, which is also the output.
struct OnePole
{
    float a = 0.5f; // input coefficient
    float b = 0.5f; // pole
    float state = 0.0f;

    // Corner frequency f for a whole-number sample rate: b = exp(-2 pi f / rate)
    // in double precision, a = 1 - b. The state is kept.
    void setCutoff (int sampleRate, float frequency) noexcept
    {
        b = (float) std::exp (-2.0 * 3.141592653589793 * (double) frequency / (double) sampleRate);
        a = 1.0f - b;
    }

    float tick (float x) noexcept
    {
        state = b * state + a * x;
        return state;
    }
};
