#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

// "Regulator": reshapes the modulation on "in" (rectify, pass or map 0..1
// onto -1..1), optionally quantises it, scales it and writes it to "out".
class RegulatorNode : public NodeBase
{
public:
    enum Parameter
    {
        dim,
        invert,
        remap,
        quantize,
        gain,
        numParameters
    };

    RegulatorNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (RegulatorNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Regulator";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<2> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }
    // Quantize shows where it stands in its range; typed: that percentage.
    static juce::String quantizeText (float v, float min, float max);
    static float quantizeFromText (float n, float min, float max);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void attachOutputJack (NodeIO* jack) override;

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }

private:
    juce::AudioBuffer<float> outputBuffer;
    NodeIO* outputJack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegulatorNode)
};
