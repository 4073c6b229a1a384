/*
 * Builds, at compile time, one record per unit kind from EveryUnitKind, pairing each kind's
 * UnitKind with a function that returns its class's parameter table. A static_assert rejects any
 * record with no name or a width outside one board row. unitKinds copies the records, and
 * createUnit and declaredParameters index them by type index, returning null or empty for an index
 * out of range.
 */
#include "units/UnitFactory.h"

#include "units/UnitDeclarations.h"

#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "units/UnitKindList.h"

namespace
{
template <typename Unit> std::unique_ptr<NodeBase> make (PlexionAudioProcessor* processor, juce::ValueTree state)
{
    return std::make_unique<Unit> (processor, std::move (state));
}

template <typename Unit> DeclaredParameters parametersOf()
{
    return {Unit::parameterTable.data(), (int) Unit::parameterTable.size()};
}

// A kind's record and where its parameter declarations are.
struct Entry
{
    UnitKind kind;
    DeclaredParameters (*parameters)();
};

template <typename Kind> constexpr Entry entryOf()
{
    using Unit = typename Kind::Class;
    // The name and the default-tree builder come from the class, while width and role come from
    // KindOf.
    return {{Unit::kindName, Kind::width, Kind::role, &make<Unit>, &Unit::createDefaultState}, &parametersOf<Unit>};
}

template <typename... Kinds> constexpr std::array<Entry, numUnitKinds> entriesOf (KindList<Kinds...>)
{
    // Pack expansion keeps list order, so each record's position is its type index.
    return {{entryOf<Kinds>()...}};
}

constexpr auto table = entriesOf (EveryUnitKind {});

constexpr bool everyRecordComplete()
{
    for (const auto& e : table)
        if (e.kind.name == nullptr || e.kind.width < 1 || e.kind.width > numBoardColumns)
            return false;
    return true;
}
static_assert (everyRecordComplete(), "every kind needs a record with a name and a width that fits a row");

constexpr std::array<UnitKind, numUnitKinds> kindsOf (const std::array<Entry, numUnitKinds>& entries)
{
    std::array<UnitKind, numUnitKinds> kinds {};
    for (size_t i = 0; i < entries.size(); ++i)
        kinds[i] = entries[i].kind;
    return kinds;
}
} // namespace

const std::array<UnitKind, numUnitKinds> unitKinds = kindsOf (table);

DeclaredParameters declaredParameters (int typeIndex)
{
    // An index out of range gives {nullptr, 0}, so callers can loop over count without a null
    // check.
    return juce::isPositiveAndBelow (typeIndex, numUnitKinds) ? table[(size_t) typeIndex].parameters() : DeclaredParameters {};
}

std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    return unitKinds[(size_t) typeIndex].create (processor, std::move (state));
}

// Adsr's table builder is currently the only shared service.
std::vector<std::shared_ptr<void>> acquireUnitServices() { return {AdsrNode::keepBuilderAlive()}; }
