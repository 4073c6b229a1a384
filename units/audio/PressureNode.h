#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <juce_dsp/juce_dsp.h>

// "Pressure": a feed-forward compressor with a 12 dB soft knee, separate
// attack and release smoothing of the gain reduction, makeup gain, dry/wet
// mix and a hard limit to +-1. The detector reads the main input or the side
// chain, optionally low-passed at 100 Hz.
class PressureNode : public NodeBase
{
public:
    enum Parameter
    {
        threshold,
        ratio,
        attack,
        releaseTime,
        makeup,
        mix,
        sidechain,
        useLpf,
        bypass,
        numParameters
    };

    static constexpr float detectorCutoff = 100.0f;
    static constexpr float detectorBoost = 1.2f;

    PressureNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (PressureNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Pressure";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<0> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // Mean gain reduction of a channel (0 or 1) over the last processed block,
    // in dB (0 or negative; 0 for any other channel). Read by the panel without a lock.
    float getGainReduction (int channel) const
    {
        return juce::isPositiveAndBelow (channel, 2) ? meanGainReduction[(size_t) channel].load (std::memory_order_relaxed)
                                                     : 0.0f;
    }

    // exp(-1 / (rate * 0.001 * ms)) in single precision.
    static float timeCoefficient (float milliseconds, float rate);

    float getAttackCoefficient() const noexcept { return attackCoefficient.load(); }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient.load(); }

private:
    using Section = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void applyParameterChanges();
    void processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& source, int start, int length,
                       std::array<float, 2>& accumulated);

    std::array<float, 2> gainReduction {};
    std::array<std::atomic<float>, 2> meanGainReduction {};
    float kneeWidth = 12.0f;
    std::atomic<float> attackCoefficient {0.0f};
    std::atomic<float> releaseCoefficient {0.0f};
    std::array<Section, 2> detectorFilters;
    int filterChannels = 0;
    juce::AudioBuffer<float> detector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressureNode)
};
