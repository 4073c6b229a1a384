/*
 * Maps a unit kind's type index to a function that builds that kind's panel. make turns each panel
 * class into a plain function pointer, panelOf names the panel class of each unit class, and
 * panelsOf expands the kind list into a constexpr array in list order. Entry i of the table
 * therefore builds the panel of the i-th kind, and createPanel checks the index before calling
 * that entry with the board.
 */
#include "editor/panels/PanelTable.h"

#include "editor/panels/AdsrPanel.h"
#include "editor/panels/CVWriterPanel.h"
#include "editor/panels/ChargerPanel.h"
#include "editor/panels/DispatcherPanel.h"
#include "editor/panels/EnvFollowerPanel.h"
#include "editor/panels/GainPanel.h"
#include "editor/panels/KalMuroPanel.h"
#include "editor/panels/LFOPanel.h"
#include "editor/panels/NimbrelPanel.h"
#include "editor/panels/PalettePanel.h"
#include "editor/panels/PressurePanel.h"
#include "editor/panels/RegulatorPanel.h"
#include "editor/panels/SweepPanel.h"
#include "editor/panels/TessalyPanel.h"
#include "units/UnitKindList.h"

#include <array>

namespace
{
using PanelCreator = std::unique_ptr<PXPanel> (*) (Board&);

// Every panel class named below must be constructible from the board alone, or its panelOf
// specialisation fails to compile.
template <typename Panel> std::unique_ptr<PXPanel> make (Board& owner) { return std::make_unique<Panel> (owner); }

// One panel class per unit kind, keyed by the kind's class like its face
// (kit/artwork/BoardArt.cpp). The table is made from EveryUnitKind, so a kind
// without an entry here stops the build ("use of deleted function panelOf").
template <typename Unit> constexpr PanelCreator panelOf() = delete;

template <> constexpr PanelCreator panelOf<TessalyNode>() { return make<TessalyPanel>; }
template <> constexpr PanelCreator panelOf<SweepNode>() { return make<SweepPanel>; }
template <> constexpr PanelCreator panelOf<KalMuroNode>() { return make<KalMuroPanel>; }
template <> constexpr PanelCreator panelOf<NimbrelNode>() { return make<NimbrelPanel>; }
template <> constexpr PanelCreator panelOf<ChargerNode>() { return make<ChargerPanel>; }
template <> constexpr PanelCreator panelOf<PressureNode>() { return make<PressurePanel>; }
template <> constexpr PanelCreator panelOf<PaletteNode>() { return make<PalettePanel>; }
template <> constexpr PanelCreator panelOf<GainNode>() { return make<GainPanel>; }
template <> constexpr PanelCreator panelOf<LFONode>() { return make<LFOPanel>; }
template <> constexpr PanelCreator panelOf<EnvFollowerNode>() { return make<EnvFollowerPanel>; }
template <> constexpr PanelCreator panelOf<AdsrNode>() { return make<AdsrPanel>; }
template <> constexpr PanelCreator panelOf<RegulatorNode>() { return make<RegulatorPanel>; }
template <> constexpr PanelCreator panelOf<DispatcherNode>() { return make<DispatcherPanel>; }
template <> constexpr PanelCreator panelOf<CVWriterNode>() { return make<CVWriterPanel>; }

// The pack expands in KindList order, so each kind's position in EveryUnitKind is its position in
// the table.
template <typename... Kinds> constexpr std::array<PanelCreator, numUnitKinds> panelsOf (KindList<Kinds...>)
{
    return {{panelOf<typename Kinds::Class>()...}};
}

// The panels by type index.
constexpr auto panelTable = panelsOf (EveryUnitKind {});
} // namespace

std::unique_ptr<PXPanel> createPanel (int typeIndex, Board& board)
{
    // isPositiveAndBelow rejects negative indices and any index from numUnitKinds up, such as -1
    // or numUnitKinds itself, so the cast to size_t below never wraps.
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return nullptr;
    // Each call builds a new panel, and the caller owns it through the returned unique_ptr.
    return panelTable[(size_t) typeIndex](board);
}
