#include "units/UnitFactory.h"

#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "units/modulation/AdsrNode.h"
#include "units/modulation/CVWriterNode.h"
#include "units/audio/ChargerNode.h"
#include "units/modulation/DispatcherNode.h"
#include "units/modulation/EnvFollowerNode.h"
#include "units/audio/GainNode.h"
#include "units/audio/KalMuroNode.h"
#include "units/modulation/LFONode.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"
#include "units/modulation/RegulatorNode.h"
#include "units/audio/SweepNode.h"
#include "units/audio/TessalyNode.h"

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
