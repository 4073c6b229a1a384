#include "units/UnitFactory.h"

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

template <typename Unit> constexpr UnitKind kind (const char* name, int width, UnitRole role)
{
    return {name, width, role, &make<Unit>, &Unit::createDefaultState};
}

constexpr auto audio = UnitRole::audio;
constexpr auto modulation = UnitRole::modulation;

constexpr std::array<UnitKind, numUnitKinds> table {{
    kind<TessalyNode> ("Tessaly", 3, audio),
    kind<SweepNode> ("Sweep", 3, audio),
    kind<KalMuroNode> ("kalMuro", 6, audio),
    kind<NimbrelNode> ("Nimbrel", 5, audio),
    kind<ChargerNode> ("Charger", 3, audio),
    kind<PressureNode> ("Pressure", 3, audio),
    kind<PaletteNode> ("Palette", 5, audio),
    kind<GainNode> ("Gain", 2, audio),
    kind<LFONode> ("LFO", 2, modulation),
    kind<EnvFollowerNode> ("EnvFollower", 2, modulation),
    kind<AdsrNode> ("Adsr", 2, modulation),
    kind<RegulatorNode> ("Regulator", 2, modulation),
    kind<DispatcherNode> ("Dispatcher", 1, modulation),
    kind<CVWriterNode> ("CVWriter", 1, modulation),
}};

constexpr bool everyRecordComplete()
{
    for (const auto& k : table)
        if (k.name == nullptr || k.width < 1 || k.width > numBoardColumns)
            return false;
    return true;
}
static_assert (everyRecordComplete(), "every kind needs a record with a name and a width that fits a row");
} // namespace

const std::array<UnitKind, numUnitKinds> unitKinds = table;

std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    return unitKinds[(size_t) typeIndex].create (processor, std::move (state));
}

std::vector<std::shared_ptr<void>> acquireUnitServices() { return {AdsrNode::keepBuilderAlive()}; }
