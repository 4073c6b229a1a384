#include "editor/panels/PanelTable.h"

#include "editor/panels/AdsrPanel.h"
#include "editor/panels/CVWriterPanel.h"
#include "editor/panels/EnvFollowerPanel.h"
#include "editor/panels/GenericPanel.h"
#include "editor/panels/RegulatorPanel.h"
#include "engine/Constants.h"

#include <array>

namespace
{
using PanelCreator = std::unique_ptr<PXPanel> (*) (Board&);

template <typename Panel> std::unique_ptr<PXPanel> make (Board& owner) { return std::make_unique<Panel> (owner); }

template <int typeIndex> std::unique_ptr<PXPanel> makeGeneric (Board& owner)
{
    return std::make_unique<GenericPanel> (owner, typeIndex);
}

// Indexed by type index, in the order of unitNames. A kind with a panel class
// of its own has make<ItsPanel> here.
const std::array<PanelCreator, numUnitKinds> panelTable {
    makeGeneric<0>, // Tessaly
    makeGeneric<1>, // Sweep
    makeGeneric<2>, // kalMuro
    makeGeneric<3>, // Nimbrel
    makeGeneric<4>, // Charger
    makeGeneric<5>, // Pressure
    makeGeneric<6>, // Palette
    makeGeneric<7>, // Gain
    makeGeneric<8>, // LFO
    make<EnvFollowerPanel>, // EnvFollower
    make<AdsrPanel>, // Adsr
    make<RegulatorPanel>, // Regulator
    makeGeneric<12>, // Dispatcher
    make<CVWriterPanel>, // CVWriter
};
} // namespace

std::unique_ptr<PXPanel> createPanel (int typeIndex, Board& board)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    return panelTable[(size_t) typeIndex](board);
}
