#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <vector>

class NodeBase;
class PlexionAudioProcessor;

// Whether a kind works on the main audio path or only produces and routes
// modulation.
enum class UnitRole
{
    audio,
    modulation
};

// One unit kind, declared once in the creation table (UnitFactory.cpp). Every
// list over kinds derives from that table: the names, the widths, the type
// index lookup, and the loops over kinds in tests and benchmarks.
struct UnitKind
{
    // The kind name: the node tree's type, the unit's name, the data folders.
    const char* name;
    // Adjacent board cells of one row that a unit of this kind covers.
    int width;
    UnitRole role;
    // Builds the unit on the processor, adopting the given tree when it is
    // valid and building the kind's default tree otherwise.
    std::unique_ptr<NodeBase> (*create) (PlexionAudioProcessor* processor, juce::ValueTree state);
    // A fresh default node tree of the kind.
    juce::ValueTree (*createDefaultState)();
};

inline constexpr int numUnitKinds = 14;

// The creation table: one record per kind; a kind's position is its type index.
extern const std::array<UnitKind, numUnitKinds> unitKinds;

// Builds the unit of a type index (see UnitKind::create); null for an index
// outside the table.
std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state);

// Keep-alive handles of the services that units of some kinds share (Adsr's
// table builder thread). A processor holds them from its construction to its
// destruction, so units, made and deleted under the callback lock, never
// start or stop those threads.
std::vector<std::shared_ptr<void>> acquireUnitServices();
