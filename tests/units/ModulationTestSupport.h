#pragma once

#include "TestSupport.h"
#include "engine/NodeIO.h"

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
