#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <array>
#include <atomic>

// "Gain": linear gain 0 to 2, a linear balance that never boosts, and a
// polarity switch. Two input jacks move balance and gain per sample; each
// block ends by publishing its output level per channel for the panel's meter.
class GainNode : public NodeBase
{
public:
    enum Parameter
    {
        pan,
        gain,
        invert,
        numParameters
    };

    GainNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (GainNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Gain";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<2> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // RMS of output channel 0 or 1 over the last processed block (0 before
    // the first block and for any other channel). Read without a lock.
    float getRmsLevel (int channel) const
    {
        return juce::isPositiveAndBelow (channel, 2) ? rmsLevels[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
    }

private:
    std::array<std::atomic<float>, 2> rmsLevels {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainNode)
};
