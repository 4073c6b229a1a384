#pragma once

#include "engine/NodeBase.h"

// "Gain": linear gain 0 to 2, a linear balance that never boosts, and a
// polarity switch. Two input jacks move balance and gain per sample; the last
// block is kept for the panel's level meter.
class GainNode : public NodeBase
{
public:
    enum Parameter
    {
        pan,
        gain,
        invert
    };

    GainNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // RMS of one channel of the last block, over the whole prepared length.
    float getRmsLevel (int channel) const;

private:
    juce::AudioBuffer<float> meterBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainNode)
};
