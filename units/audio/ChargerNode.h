#pragma once

#include "dsp/HalfBandOversampler.h"
#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>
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

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (ChargerNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Charger";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<3> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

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

    // Two cascaded one-poles at the pole p, unity gain at DC. Each stage's
    // output is a weighted mean of its input and its state, so the envelope
    // of |x| never goes below zero, however p changes from block to block.
    struct EnvelopeDetector
    {
        double z1 = 0.0, z2 = 0.0;
        double process (double x, double p) noexcept
        {
            z1 = (1.0 - p) * x + p * z1;
            z2 = (1.0 - p) * z1 + p * z2;
            return z2;
        }
    };

    // What the shaper works with for one block.
    struct Shaping
    {
        float drive = 1.0f, warmth = 1.0f, gain = 1.0f, smoothing = 0.75f, steepness = 1.1f;
        const NodeIO* drivePeer = nullptr;
        const NodeIO* warmthPeer = nullptr;
        int hostOffset = 0;
    };

    // The 8x stage over up: shaped, smoothed, DC-blocked, sagged and
    // loudness-compensated into the wet buffer, then mixed into up.
    void processOversampled (juce::dsp::AudioBlock<float>& up, int hostOffset, float mixValue);
    // Shaper, soft clip, smoother, DC blocker and gain into the wet buffer;
    // returns the drive reached at the end of the block.
    float shapeAndFilter (const juce::dsp::AudioBlock<float>& up, const Shaping& shaping);
    // The shaper's terms that follow from warmth and steepness alone: g(w),
    // e(w) = 1 - e^(-L w) and the clipped value at u = 0. Recomputed only when
    // either moved.
    struct WarmthTerms
    {
        float warmth = std::numeric_limits<float>::quiet_NaN();
        double steepness = std::numeric_limits<double>::quiet_NaN();
        double g = 0.0, eW = 0.0, clippedAtZero = 0.0;
    };
    const WarmthTerms& updateWarmthTerms (float warmthValue, double steepness) noexcept;
    // The sag detector over |wet| into the envelope buffer.
    void detectEnvelopes (double pole, int channels, int numSamples);
    // Each sample scaled by (envelope / peak)^-sag, then the block back to the
    // envelope's peak level.
    void applySag (float mapSag, const NodeIO* sagPeer, int hostOffset, int channels, int numSamples);
    // Clears every filter state and the oversampler's memory.
    void resetState();

    // JUCE's 8x half-band polyphase oversampling at maximum quality, both
    // channels at once; the unit neither compensates nor reports its latency.
    HalfBandOversampler oversampler;
    bool prepared = false;
    juce::AudioBuffer<float> wetBuffer, envelopeBuffer;
    std::array<OnePole, 2> smoother;
    std::array<Biquad, 2> dcBlocker;
    std::array<EnvelopeDetector, 2> sagDetector;
    float logDriveMin = 0.0f;
    float logDriveMax = 0.0f;
    WarmthTerms warmthTerms;
    // The loudness divisor and the drive it was computed for.
    float divisorDrive = std::numeric_limits<float>::quiet_NaN();
    float divisor = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChargerNode)
};
