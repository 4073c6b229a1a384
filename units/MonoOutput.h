#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/NodeIO.h"

// The one-channel buffers a modulation unit exposes on its output jacks, and
// the records that expose them.

// Gives a one-channel buffer numSamples samples (reallocating only when the
// size differs) and zeroes them, whatever the buffer's clear flag says.
inline void makeSilentMonoBuffer (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // A shorter block keeps the storage: preparing again allocates nothing.
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numSamples)
        buffer.setSize (1, numSamples, false, false, true);
    juce::FloatVectorOperations::clear (buffer.getWritePointer (0), numSamples);
}

// Points an output jack's record at a one-channel buffer of its unit.
inline void exposeBuffer (NodeIO& jack, const juce::AudioBuffer<float>& buffer)
{
    jack.setBuffer (buffer.getArrayOfReadPointers(), buffer.getNumSamples());
}

// Whether a kept output record is pointed at its resized buffer again: only
// while it still names a jack.
inline bool shouldReattach (const NodeIO* jack) { return jack != nullptr && jack->getName().isNotEmpty(); }

// For a unit with one output: points the jack (when there is one) at the
// buffer and keeps it in `kept`.
inline void attachMonoOutput (NodeIO*& kept, NodeIO* jack, const juce::AudioBuffer<float>& buffer)
{
    if (jack == nullptr)
        return;
    exposeBuffer (*jack, buffer);
    kept = jack;
}
