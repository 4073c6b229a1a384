#include "units/UnitFactory.h"

#include "units/UnitDeclarations.h"

#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "units/audio/ChargerNode.h"
#include "units/audio/GainNode.h"
#include "units/audio/KalMuroNode.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"
#include "units/audio/SweepNode.h"
#include "units/audio/TessalyNode.h"
#include "units/modulation/AdsrNode.h"
#include "units/modulation/CVWriterNode.h"
#include "units/modulation/DispatcherNode.h"
#include "units/modulation/EnvFollowerNode.h"
#include "units/modulation/LFONode.h"
#include "units/modulation/RegulatorNode.h"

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

template <typename Unit> constexpr Entry kind (int width, UnitRole role)
{
    return {{Unit::kindName, width, role, &make<Unit>, &Unit::createDefaultState}, &parametersOf<Unit>};
}

constexpr auto audio = UnitRole::audio;
constexpr auto modulation = UnitRole::modulation;

constexpr std::array<Entry, numUnitKinds> table {{
    kind<TessalyNode> (3, audio),
    kind<SweepNode> (3, audio),
    kind<KalMuroNode> (6, audio),
    kind<NimbrelNode> (5, audio),
    kind<ChargerNode> (3, audio),
    kind<PressureNode> (3, audio),
    kind<PaletteNode> (5, audio),
    kind<GainNode> (2, audio),
    kind<LFONode> (2, modulation),
    kind<EnvFollowerNode> (2, modulation),
    kind<AdsrNode> (2, modulation),
    kind<RegulatorNode> (2, modulation),
    kind<DispatcherNode> (1, modulation),
    kind<CVWriterNode> (1, modulation),
}};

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
    return juce::isPositiveAndBelow (typeIndex, numUnitKinds) ? table[(size_t) typeIndex].parameters() : DeclaredParameters {};
}

std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    return unitKinds[(size_t) typeIndex].create (processor, std::move (state));
}

std::vector<std::shared_ptr<void>> acquireUnitServices() { return {AdsrNode::keepBuilderAlive()}; }
