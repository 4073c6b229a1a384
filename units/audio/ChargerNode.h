#pragma once

#include "engine/NodeBase.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// "Charger": an asymmetric exponential saturator run at eight times the host
// rate, smoothed and DC-blocked, with an optional block-wise compression
// ("sag"), loudness compensation for the drive and a dry/wet mix. Jacks
// "drive", "warmth" and "sag" modulate those parameters.
class ChargerNode : public NodeBase
{
public:
    enum Parameter
    {
        drive,
        warmth,
        sag,
        gain,
        mix,
        bypass,
        numParameters
    };

    enum Jack
    {
        driveJack,
        warmthJack,
        sagJack
    };

    static constexpr int oversamplingFactor = 8;
    static constexpr int modulationInterval = 128; // oversampled samples: every 16 host samples
    static constexpr float minDrive = 1.0f, maxDrive = 64.0f;
    static constexpr float minWarmth = 0.01f, maxWarmth = 5.0f;
    static constexpr float maxSag = 0.6f;

    ChargerNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // The shaper: g(v + w) - g(w) with g(u) = u / (1 - e^(-L u)), and g(0)
    // taken as its limit 1 / L.
    static double shape (double v, double w, double steepness);

    // Loudness divisor for a drive: 0.85 at drive 1 up to 4.0 at drive 64.
    float loudnessDivisor (float driveValue) const;

private:
    // A direct-form-I biquad: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. The
    // DC blocker's denominator has a pole at z = 1 that one of its zeros
    // cancels; the recursion still integrates its own rounding through that
    // pole, so it runs in double precision.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    struct OnePole
    {
        double b0 = 0.01, a1 = -0.99, z = 0.0;
        double process (double x) noexcept { return z = b0 * x - a1 * z; }
    };

    void processOversampled (juce::dsp::AudioBlock<float>& up, int hostOffset);

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> dryBuffer, wetBuffer, envelopeBuffer;
    std::array<OnePole, 2> smoother;
    std::array<Biquad, 2> dcBlocker;
    std::array<Biquad, 2> sagDetector;
    float logDriveMin = 0.0f;
    float logDriveMax = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChargerNode)
};
