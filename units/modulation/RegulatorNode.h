#pragma once

#include "engine/NodeBase.h"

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
        gain
    };

    RegulatorNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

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
