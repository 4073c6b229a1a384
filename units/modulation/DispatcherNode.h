#pragma once

#include "engine/NodeBase.h"

#include <array>

// "Dispatcher": copies the modulation on "in" into one buffer that its four
// outputs "out1" to "out4" all expose.
class DispatcherNode : public NodeBase
{
public:
    static constexpr int numOutputs = 4;

    DispatcherNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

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
