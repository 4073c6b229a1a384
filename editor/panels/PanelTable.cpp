#include "editor/panels/PanelTable.h"

#include "editor/panels/AdsrPanel.h"
#include "editor/panels/CVWriterPanel.h"
#include "editor/panels/ChargerPanel.h"
#include "editor/panels/DispatcherPanel.h"
#include "editor/panels/EnvFollowerPanel.h"
#include "editor/panels/GainPanel.h"
#include "editor/panels/GenericPanel.h"
#include "editor/panels/KalMuroPanel.h"
#include "editor/panels/LFOPanel.h"
#include "editor/panels/NimbrelPanel.h"
#include "editor/panels/PalettePanel.h"
#include "editor/panels/PressurePanel.h"
#include "editor/panels/RegulatorPanel.h"
#include "editor/panels/SweepPanel.h"
#include "editor/panels/TessalyPanel.h"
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
    make<TessalyPanel>, // Tessaly
    make<SweepPanel>, // Sweep
    make<KalMuroPanel>, // kalMuro
    make<NimbrelPanel>, // Nimbrel
    make<ChargerPanel>, // Charger
    make<PressurePanel>, // Pressure
    make<PalettePanel>, // Palette
    make<GainPanel>, // Gain
    make<LFOPanel>, // LFO
    make<EnvFollowerPanel>, // EnvFollower
    make<AdsrPanel>, // Adsr
    make<RegulatorPanel>, // Regulator
    make<DispatcherPanel>, // Dispatcher
    make<CVWriterPanel>, // CVWriter
};
} // namespace

std::unique_ptr<PXPanel> createPanel (int typeIndex, Board& board)
{
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    return panelTable[(size_t) typeIndex](board);
}
