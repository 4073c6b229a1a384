#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <array>

// "Dispatcher": copies the modulation on "in" into one buffer that its four
// outputs "out1" to "out4" all expose.
class DispatcherNode : public NodeBase
{
public:
    static constexpr int numOutputs = 4;
    static constexpr int numParameters = 0;

    DispatcherNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (DispatcherNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Dispatcher";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<5> jackTable;

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void connectionsChanged() override;
    void attachOutputJack (NodeIO* jack) override;

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }

private:
    void reattachOutputs();

    juce::AudioBuffer<float> outputBuffer;
    std::array<NodeIO*, numOutputs> outputJacks {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DispatcherNode)
};
