#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The ".pxp" unit preset: one node tree in JUCE's binary value-tree form and
// nothing else. Files come from anywhere, so reading is done by a bounded
// reader of that byte layout, never by juce::ValueTree::readFromStream, which
// recurses without limit.
namespace UnitPresetFormat
{
// Larger files are refused unread.
inline constexpr size_t maxFileSize = 64 * 1024;
// A unit tree nests three levels ("Kind" > "params" > "<name>"); deeper
// trees are refused.
inline constexpr int maxDepth = 4;

juce::MemoryBlock write (const juce::ValueTree& tree);

// The tree the bytes hold, or an invalid tree when they are broken, too
// large, too deep or not one tree. A child whose type reads as empty ends its
// parent's children, keeping those read before it.
juce::ValueTree read (const void* data, size_t size);
} // namespace UnitPresetFormat
