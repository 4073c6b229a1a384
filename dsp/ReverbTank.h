#pragma once

#include "dsp/DelayBuffer.h"

#include <array>
#include <memory>
#include <vector>

// A feedback comb whose fed-back signal passes a one-pole low-pass.
struct ReverbComb
{
    // A new, empty line of trunc(rate * maxMs / 1000) samples.
    void prepare (float rate, float maxMs);
    // Empties the line and puts the read head ms behind the write head.
    void setDelayMs (float ms) noexcept;
    void setGain (float newFeedback) noexcept { feedback = newFeedback; }
    // dampB = exp(-2 pi f / trunc(rate)), dampA = 1 - dampB.
    void setDampingFrequency (float frequency) noexcept;
    float tick (float x) noexcept;

    float feedback = 0.707f;
    float sampleRate = 44100.0f;
    int length = 500;
    std::unique_ptr<DelayBuffer> line;
    float dampA = 0.5f;
    float dampB = 0.5f;
    float state = 0.0f;
};

// The tank's diffuser: reads d, writes 0.23 (g d + x), returns d - g (g d + x).
struct ReverbAllpass
{
    void prepare (float rate, float maxMs);
    void setDelayMs (float ms) noexcept;
    void setGain (float newGain) noexcept { gain = newGain; }
    float tick (float x) noexcept;

    float sampleRate = 44100.0f;
    float gain = 0.707f;
    int length = 500;
    std::unique_ptr<DelayBuffer> line;
};

// One channel of the reverberator: nine gliding early-reflection taps, two
// parallel input all-passes, six parallel damped combs, two parallel output
// all-passes and a 30 ms output delay. Times of taps are in seconds, all other
// times in milliseconds.
//
// Every operation is meant for one thread at a time: the owner applies setter
// calls on the thread that runs processSample.
struct ReverbTank
{
    ReverbTank() = default;

    // Builds every line for the rate and chooses the sign of the tap weights
    // (unchanged for the first channel, inverted otherwise). Allocates.
    void prepare (float newSampleRate, bool isFirstChannel);
    // Empties every line and comb state; positions, glides and settings stay.
    void silence() noexcept;
    // One sample of one channel; needs a prepared tank (0 otherwise).
    float processSample (float x) noexcept;

    // Scales every comb and all-pass delay by factor; empties their lines.
    void setSize (float factor) noexcept;
    // 0 to 1 (counts at most 0.8): scales every comb feedback by 1 - d.
    void setDamping (float d) noexcept;
    // Seconds for a signal circulating in a comb to fall by 60 dB.
    void setDecay (float seconds) noexcept;
    // Starts every tap gliding towards its time plus ms.
    void setPreDelay (float ms) noexcept;

    void setCombDelay (int comb, float ms) noexcept;
    void setDelayTime (int allpass, float ms) noexcept;
    void setAllpassGain (int allpass, float factor) noexcept;

    // 10^(-3 combTime / (decay 1000)) (1 - min(damping, 0.8)), in float.
    float computeCombFeedback (int comb) const noexcept;
    // Sets every comb's feedback for the current decay and damping.
    void updateCombFeedback() noexcept;
    // Target delay of a tap in samples, pre-delay included.
    float getTapTarget (int tap) const noexcept;

    static constexpr int numCombs = 6, numAllpasses = 4, numTaps = 9;

    float sampleRate = 44100.0f;
    float allpassGainScale = 0.807f;
    std::array<ReverbComb, numCombs> combs;
    std::array<ReverbAllpass, numAllpasses> allpasses;
    std::vector<std::unique_ptr<DelayBuffer>> taps;
    std::unique_ptr<DelayBuffer> outputDelay;
    std::array<float, numTaps> tapTimes {0.0043f, 0.0225f, 0.027f, 0.0458f, 0.0572f, 0.0595f, 0.0708f, 0.0741f, 0.0797f};
    std::array<float, numTaps> tapGains {0.841f, 0.491f, 0.38f, 0.289f, 0.192f, 0.18f, 0.181f, 0.142f, 0.134f};
    std::array<float, numTaps> tapSpread {0.0f, -0.3f, 0.2f, -0.45f, 0.51f, -0.58f, 0.59f, -0.82f, 0.81f};
    bool firstChannel = true;
    std::array<float, numCombs> baseCombTimes {50.0f, 59.0f, 67.0f, 79.0f, 83.0f, 97.0f};
    std::array<float, numAllpasses> baseAllpassTimes {320.0f, 299.0f, 181.0f, 169.0f};
    float decay = 3.0f;
    std::array<float, numCombs> combTimes {50.0f, 59.0f, 67.0f, 79.0f, 83.0f, 97.0f};
    std::array<float, numAllpasses> allpassGainFactors {1.0f, 0.95f, 0.89f, 0.82f};
    std::array<float, numAllpasses> allpassTimes {320.0f, 299.0f, 181.0f, 169.0f};
    std::array<float, numCombs> combDampingFrequencies {4442.0f, 4363.0f, 4312.0f, 4274.0f, 3981.0f, 3200.0f};
    float outputDelayTime = 30.0f;
    float damping = 0.0f;
    float preDelay = 0.0f;
};
