#pragma once

#include "TestSupport.h"
#include "engine/NodeIO.h"
#include "kit/KRJack.h"

#include <vector>

// An output record that exposes a buffer the test writes: stands in for the
// output jack of another unit.
struct ModSource
{
    explicit ModSource (int numSamples) : buffer (1, numSamples)
    {
        buffer.clear();
        io.setInput (false);
        io.setBuffer (buffer.getArrayOfReadPointers(), numSamples);
    }

    void fill (float v) { juce::FloatVectorOperations::fill (buffer.getWritePointer (0), v, buffer.getNumSamples()); }
    void set (int i, float v) { buffer.setSample (0, i, v); }

    juce::AudioBuffer<float> buffer;
    NodeIO io;
};

// One block through a unit on its own, with stereo main and side-chain.
struct BlockRunner
{
    explicit BlockRunner (int numSamples, int numChannels = 2) : main (numChannels, numSamples), side (2, numSamples)
    {
        main.clear();
        side.clear();
    }

    void run (NodeBase& unit) { unit.process (main, side, midi); }

    juce::AudioBuffer<float> main, side;
    juce::MidiBuffer midi;
};

// Sets unit parameter index of a unit on a processor through its host
// parameter, as host automation does.
inline void setHostValue (PlexionAudioProcessor& p, NodeBase& unit, int parameterIndex, float normalised)
{
    const int hostIndex = unit.getState().getChildWithName ("params").getChild (parameterIndex)["p_id"];
    p.getHostParameter (hostIndex)->setValueNotifyingHost (normalised);
}

// The normalised host value that gives a unit value, from the bound range.
inline float normalisedFor (PlexionAudioProcessor& p, NodeBase& unit, int parameterIndex, float value)
{
    const int hostIndex = unit.getState().getChildWithName ("params").getChild (parameterIndex)["p_id"];
    const auto* h = p.getHostParameter (hostIndex);
    return (value - h->minValue) / (h->maxValue - h->minValue);
}

inline NodeIO* findUnitJack (PlexionAudioProcessor& p, NodeBase& unit, const char* jackName)
{
    return p.findJack (unit.getState().getChildWithName ("io").getChildWithName (jackName)["i_id"].toString());
}

// Patches a cable from an output jack of one unit to an input jack of another,
// as the editor does.
inline void patch (PlexionAudioProcessor& p, NodeBase& from, const char* outputName, NodeBase& to, const char* inputName)
{
    auto* output = findUnitJack (p, from, outputName);
    auto* input = findUnitJack (p, to, inputName);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (input, nullptr);
    KRJack widget;
    widget.setNodeIO (output);
    input->connect (widget);
    output->setJack (nullptr);
}

inline std::vector<float> samplesOf (const juce::AudioBuffer<float>& b, int count)
{
    return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + count);
}
