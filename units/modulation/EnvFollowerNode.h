#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

// Two IIR filters run one after the other, each with its own coefficients.
using FilterPair = juce::dsp::ProcessorChain<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Filter<float>>;

// "EnvFollower": follows the level of the main input (or the side-chain) and
// offers it on "out" in -1..1. The detector is band-limited by a low-pass and
// a high-pass filter; the envelope rises and falls by fixed fractions per
// sample.
class EnvFollowerNode : public NodeBase
{
public:
    enum Parameter
    {
        attack,
        releaseTime,
        lpCutoff,
        hpCutoff,
        amp,
        useSideChain,
        numParameters
    };

    EnvFollowerNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (EnvFollowerNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "EnvFollower";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<1> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }
    // Attack and release show where they stand in their ranges.
    static juce::String timeText (float v, float min, float max);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void attachOutputJack (NodeIO* jack) override;

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    float getEnvelope() const noexcept { return envelope; }
    float getRiseCoefficient() const noexcept { return riseCoefficient.load(); }
    float getFallCoefficient() const noexcept { return fallCoefficient.load(); }

    // The cut-off a filter is given for a requested one at a sample rate: just
    // below Nyquist at most, so the filters stay stable at every rate.
    static float limitCutoff (float cutoff, float sampleRate) noexcept;

private:
    void updateCoefficients();
    void setLowPass();
    void setHighPass();

    juce::AudioBuffer<float> detectorBuffer;
    juce::AudioBuffer<float> outputBuffer;
    FilterPair filters;
    float envelope = 0.0f;
    std::atomic<float> riseCoefficient {1.0f};
    std::atomic<float> fallCoefficient {1.0f};
    NodeIO* outputJack = nullptr;

    // A cut-off change from any thread is applied by the audio thread at the
    // start of its next block, in place, so the filter never runs on a
    // coefficient set that is being replaced.
    std::atomic<bool> lowPassChanged {false};
    std::atomic<bool> highPassChanged {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerNode)
};
