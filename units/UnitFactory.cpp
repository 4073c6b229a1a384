#include "units/UnitFactory.h"

#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "units/AdsrNode.h"
#include "units/CVWriterNode.h"
#include "units/ChargerNode.h"
#include "units/DispatcherNode.h"
#include "units/EnvFollowerNode.h"
#include "units/GainNode.h"
#include "units/KalMuroNode.h"
#include "units/LFONode.h"
#include "units/NimbrelNode.h"
#include "units/PaletteNode.h"
#include "units/PressureNode.h"
#include "units/RegulatorNode.h"
#include "units/SweepNode.h"
#include "units/TessalyNode.h"

#include <array>

namespace
{
using Creator = std::unique_ptr<NodeBase> (*) (PlexionAudioProcessor*, juce::ValueTree);

template <typename Unit> std::unique_ptr<NodeBase> make (PlexionAudioProcessor* processor, juce::ValueTree state)
{
    return std::make_unique<Unit> (processor, std::move (state));
}

// Indexed by type index, in the order of unitNames.
const std::array<Creator, numUnitKinds> creationTable {
    make<TessalyNode>, // Tessaly
    make<SweepNode>, // Sweep
    make<KalMuroNode>, // kalMuro
    make<NimbrelNode>, // Nimbrel
    make<ChargerNode>, // Charger
    make<PressureNode>, // Pressure
    make<PaletteNode>, // Palette
    make<GainNode>, // Gain
    make<LFONode>, // LFO
    make<EnvFollowerNode>, // EnvFollower
    make<AdsrNode>, // Adsr
    make<RegulatorNode>, // Regulator
    make<DispatcherNode>, // Dispatcher
    make<CVWriterNode>, // CVWriter
};
} // namespace

std::unique_ptr<NodeBase> createUnit (int typeIndex, PlexionAudioProcessor* processor, juce::ValueTree state)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    const auto creator = creationTable[(size_t) typeIndex];
    return creator != nullptr ? creator (processor, std::move (state)) : nullptr;
}
