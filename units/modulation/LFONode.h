#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// "LFO": one oscillator setting drives three modulation outputs at half,
// normal and double rate. Waveforms are the shared wavetables or a random
// sample-and-hold; the phases are reseeded from the host position once when
// the host starts playing.
class LFONode : public NodeBase
{
public:
    enum Parameter
    {
        waveform,
        rate,
        amp,
        numParameters
    };

    enum Output
    {
        half,
        normal,
        doubled,
        numOutputs
    };

    LFONode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (LFONode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "LFO";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<3> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void attachOutputJack (NodeIO* jack) override;

    float getBpm() const;

    const juce::AudioBuffer<float>& getOutputBuffer (int output) const { return buffers[(size_t) output]; }
    float getPhase (int output) const { return phases[(size_t) output]; }

private:
    void reseed (double ppqPosition);
    void processRandom (int numSamples, float rateHz, float amplitude);
    void processTable (const juce::dsp::LookupTable<float>& table, int numSamples, float rateHz, float amplitude);
    void resetPhasesIfRequested() noexcept;

    std::array<float, numOutputs> phases {};
    std::array<float, numOutputs> heldValues {};
    bool syncArmed = false;
    std::atomic<bool> phaseResetRequested {false};
    std::array<juce::AudioBuffer<float>, numOutputs> buffers;
    std::array<NodeIO*, numOutputs> outputJacks {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFONode)
};
