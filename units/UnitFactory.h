#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class NodeBase;
class PlexionAudioProcessor;

// The one creation table: builds the unit of a type index (its position in
// unitNames) on the processor, adopting the given tree when it is valid and
// building the kind's default tree otherwise. Returns null for an index
// outside the table or a kind that has no class.
std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state);
