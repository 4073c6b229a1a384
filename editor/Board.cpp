/*
 * A grid board component: one PXPanel per bound unit, laid out in two rows of cells at the
 * editor's scale, with a patch surface on top for the cables. Unit changes arrive as
 * nodesAboutToChange, which marks the board detached and bumps changeCount, then as nodesChanged,
 * which starts a timer whose callback rebuilds the panels. A rebuild that sees changeCount move
 * drops its work in favour of the next rebuild. Panel moves, unit drops and jack drags turn
 * positions into logical units with toLogical and into cells with cellAt, and apply edits through
 * editSlots, changeUnits and readUnits.
 */
#include "editor/Board.h"

#include "editor/PatchSurface.h"
#include "editor/BoardMenu.h"
#include "editor/PlexionEditor.h"
#include "editor/UnitPictures.h"
#include "editor/panels/PXPanel.h"
#include "editor/panels/PanelTable.h"
#include "kit/KRJack.h"
#include "kit/artwork/Artwork.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Grid geometry in logical units, before the editor's scale: columns 69.5 wide from x = 82.6, row
// 0 from 100 to 472 and row 1 from 472 to 842.
constexpr float gridLeft = 82.6f;
constexpr double cellWidth = 69.5;
constexpr float rowTop[] = {100.0f, 472.0f};
constexpr float rowBottom[] = {472.0f, 842.0f};
// How far a panel's body is clear of its rounded corners, with a pixel more.
constexpr int panelCornerInset = 5;

juce::Point<int> cellOfSlot (int slot)
{
    // Slots up to 20 are row 0 at their own column; higher slots go to row 1 at slot -
    // numBoardColumns. slotOfCell maps back as row * numBoardColumns + column.
    return slot > 20 ? juce::Point<int> (slot - numBoardColumns, 1) : juce::Point<int> (slot, 0);
}

int slotOfCell (juce::Point<int> cell) { return cell.y * numBoardColumns + cell.x; }

} // namespace

Board::Board (PlexionAudioProcessor& p, PlexionEditor& e) : processor (p), editor (e)
{
    setOpaque (true);

    addAndMakeVisible (powerButton);
    powerButton.setName ("power");
    powerButton.setStateNotifyingHost (1);

    patchSurface = std::make_unique<PatchSurface> (*this);
    patchSurface->setAlwaysOnTop (true);
    addAndMakeVisible (*patchSurface);

    {
        // Set under the callback lock, like every other read or change of the processor's units
        // here, and before the first rebuild.
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.setListener (this);
    }
    rebuildPanels();

    // On while the bypass is off.
    if (processor.getNumHostParameters() > masterBypassIndex)
        if (auto* bypass = processor.getHostParameter (masterBypassIndex))
            powerButton.attachToParameter (*bypass, true);

    aboutSpot.onClick = [this] { editor.showAbout(); };
    addAndMakeVisible (aboutSpot);
}

Board::~Board()
{
    // The timer stops first so that no rebuild runs during teardown; the listener is cleared only
    // when it is still this board.
    stopTimer();
    patchSurface->cancelDrag();
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        if (processor.getListener() == this)
            processor.setListener (nullptr);
    }
    panels.clear();
}

float Board::getEditorScale() const noexcept { return editor.getScale(); }

juce::Point<int> Board::toLogical (juce::Point<int> position) const noexcept
{
    const float s = getEditorScale();
    // A zero or negative scale maps every position to the origin; at scale 0.5, (300, 200) becomes
    // (600, 400).
    if (s <= 0.0f)
        return {};
    return {(int) ((float) position.x / s), (int) ((float) position.y / s)};
}

void Board::resized()
{
    const float s = getEditorScale();
    // Design coordinates times the scale: at 0.5 the power button sits at (741, 19) and is 9
    // pixels square.
    powerButton.setBounds ((int) (s * 1483.0f), (int) (s * 39.0f), (int) (s * 19.0f), (int) (s * 19.0f));
    aboutSpot.setBounds ((int) (s * 117.0f), (int) (s * 14.0f), (int) (s * 74.0f), (int) (s * 74.0f));
    // The patch surface keeps a fixed 1626 by 1024 logical size and is scaled by its transform.
    patchSurface->setBounds (0, 0, 1626, 1024);
    patchSurface->setTransform (juce::AffineTransform::scale (s));
    layoutPanels();
}

void Board::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // Under a panel's body only its rounded corners show the board: the rest
    // is left out of the background's copy.
    g.saveState();
    // Hidden or partly transparent panels keep the board painted beneath them.
    for (const auto& panel : panels)
        if (panel->isVisible() && panel->getAlpha() == 1.0f)
            g.excludeClipRegion (panel->getBoundsInParent().reduced (panelCornerInset));
    background.draw (g, bounds,
                     [bounds] (juce::Graphics& ig)
                     {
                         ig.fillAll (juce::Colour (0xff1e1e1e));
                         ig.drawImage (getArtwork (AssetId::boardBackground), bounds.toFloat(),
                                       juce::RectanglePlacement::stretchToFit);
                     });
    g.restoreState();

    // The preview shows only over a fitting cell that has a picture. Its x is 82.6 + 69.5 *
    // column, so column 2 starts at 221.6; it is scaled with the board and drawn at 80% opacity.
    if (dropCell.x != -1 && dropCell.y != -1 && previewImage.isValid())
    {
        const auto x = (float) ((double) gridLeft + cellWidth * dropCell.x);
        const float y = dropCell.y == 0 ? 100.5f : 471.5f;
        const float s = getEditorScale();
        g.setOpacity (0.8f);
        g.drawImageTransformed (previewImage, juce::AffineTransform::translation (x, y).scaled (s));
    }
}

void Board::mouseUp (const juce::MouseEvent& e)
{
    clearPanelSelection();
    if (e.mods.isPopupMenu())
        BoardMenu::show (*this);
}

juce::Point<int> Board::cellAt (juce::Point<int> position)
{
    const auto x = (float) position.x;
    const auto y = (float) position.y;
    // Takes a logical position; anything left of the grid, above 100.5, from 842.5 down, or at or
    // right of 1626 is no cell, (-1, -1).
    if (x < gridLeft)
        return {-1, -1};

    int row = -1;
    if (y >= 100.5f && y < 471.5f && x < 1626.0f)
        row = 0;
    else if (y >= 471.5f && y < 842.5f && x < 1626.0f)
        row = 1;
    else
        return {-1, -1};

    // The boundary between two columns lies 13.1 units left of the drawn one.
    const auto column = (int) (std::floor ((float) ((double) x / cellWidth)) - 1.0f);
    // For x = 100, floor(1.44) - 1 gives column 0; for x = 145, floor(2.09) - 1 gives column 1.
    return {column, row};
}

bool Board::canPlace (juce::Point<int> cell, int width, const PXPanel* ignored) const
{
    // Rejects negative cells and spans that run past the last column.
    if (cell.x < 0 || cell.y < 0 || cell.x + width > numBoardColumns)
        return false;

    const PXPanel* left = nullptr;
    const PXPanel* right = nullptr;
    // Relies on panels being sorted by row, then column, as rebuildPanels leaves them: left ends
    // as the last panel starting at or before cell.x, and right as the first panel starting after
    // it.
    for (auto& panel : panels)
    {
        if (panel.get() == ignored || panel->getGridPosition().y != cell.y)
            continue;
        const int column = panel->getGridPosition().x;
        if (column <= cell.x)
            left = panel.get();
        else if (right == nullptr)
            right = panel.get();
    }

    // A panel at column 2 that is three slots wide covers columns 2 to 4, so cell.x = 5 fits and 4
    // does not.
    const bool leftClear = left == nullptr || left->getGridPosition().x + left->getWidthInSlots() <= cell.x;
    const bool rightClear = right == nullptr || cell.x + width <= right->getGridPosition().x;
    return leftClear && rightClear;
}

void Board::layoutPanels()
{
    const float s = getEditorScale();
    // No layout happens until the editor has a scale.
    if (s == 0.0f)
        return;

    patchSurface->startRepaintTimer();
    // At scale 0.4 or below, panels are transformed by 0.75 instead of the board scale.
    const float panelScale = s <= 0.4f ? 0.75f : s;
    // One strip per row, 1543.4 wide, used up from the left as the slots are walked.
    juce::Rectangle<float> strips[] = {{gridLeft, rowTop[0], 1543.4f, rowBottom[0] - rowTop[0]},
                                       {gridLeft, rowTop[1], 1543.4f, rowBottom[1] - rowTop[1]}};

    for (int slot = 0; slot < numSlots;)
    {
        const auto cell = cellOfSlot (slot);
        auto& strip = strips[cell.y];
        const auto found = std::find_if (panels.begin(), panels.end(), [cell] (auto& p) { return p->getGridPosition() == cell; });

        if (found == panels.end())
        {
            // An empty cell takes one column's width, or less at the end of the strip.
            strip.removeFromLeft (std::min ((float) cellWidth, strip.getWidth()));
            ++slot;
            continue;
        }

        auto& panel = **found;
        const auto w = (float) (panel.getWidthInSlots() * cellWidth);
        const float oldLeft = strip.getX();
        strip.removeFromLeft (std::min (w, strip.getWidth()));
        // Both edges are rounded from the strip position, so neighbours share an edge with no gap:
        // a two-slot panel at 82.6 spans 83 to 222 (221.6 rounded), a width of 139.
        const auto left = (int) std::lrint (oldLeft);
        const auto right = (int) std::lrint (strip.getX());
        panel.setBounds (left, (int) rowTop[cell.y], right - left, (int) (rowBottom[cell.y] - rowTop[cell.y]));
        panel.setTransform (juce::AffineTransform::scale (panelScale));
        // Advancing by the panel's width skips the cells it covers; the step is at least one, so
        // the walk always ends.
        slot += std::max (1, panel.getWidthInSlots());
    }
    // The cables follow the panels for a moment.
    patchSurface->startStopTimer();
}

void Board::dragPanel (PXPanel& panel, juce::Point<int> boardPosition)
{
    const auto target = cellAt (toLogical (boardPosition));
    // Nothing happens for the same cell, or for a cell that the other panels block.
    if (target == panel.cell || !canPlace (target, panel.getWidthInSlots(), &panel))
        return;

    // Also without hover (touch input), so that the release commits the move.
    if (movingPanel != &panel)
    {
        movingPanel = &panel;
        // The slot is recorded only at the first move of a drag, so the drop moves the unit from
        // where it began; until then only the panel moves.
        moveOrigin = slotOfCell (panel.cell);
    }
    panel.cell = target;
    layoutPanels();
}

void Board::dropPanel (PXPanel& panel)
{
    if (movingPanel != &panel)
        return;
    // The origin is reset to -1 and the moving state cleared before moveUnit, which does nothing
    // for a panel dropped back on its start slot.
    const int origin = std::exchange (moveOrigin, -1);
    movingPanel = nullptr;
    moveUnit (origin, slotOfCell (panel.cell));
}

void Board::releasePanels()
{
    // Each panel is unbound before it is destroyed, and any move in progress is forgotten.
    for (auto& panel : panels)
        panel->unbindFromNode();
    movingPanel = nullptr;
    moveOrigin = -1;
    panels.clear();
}

void Board::rebuildPanels()
{
    // A cable drag ends here: its jacks go with the old panels.
    patchSurface->cancelDrag();
    releasePanels();

    // Which units to show, read under the callback lock; the panels are built
    // outside it, so that the audio thread never waits for their
    // construction, and bound under it again when no change came in between.
    std::vector<std::pair<int, int>> kindsAndSlots;
    int generation = 0;
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        // generation is read under the same lock as the units, so a change after this read shows
        // as a different changeCount below.
        generation = changeCount.load();
        for (auto* node : processor.getNodes())
        {
            const int typeIndex = getUnitTypeIndex (node->getName());
            // Only bound units of a known kind get a panel.
            if (node->isBound() && typeIndex >= 0)
                kindsAndSlots.emplace_back (typeIndex, node->getSlot());
        }
    }

    std::vector<std::pair<std::unique_ptr<PXPanel>, int>> built;
    for (auto [typeIndex, slot] : kindsAndSlots)
    {
        // Kinds for which createPanel returns nothing are skipped.
        if (auto panel = createPanel (typeIndex, *this))
        {
            panel->cell = cellOfSlot (slot);
            built.emplace_back (std::move (panel), slot);
        }
    }

    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        // The slots changed again: that change's own rebuild follows.
        if (changeCount.load() != generation)
            return;

        for (auto& [panel, slot] : built)
        {
            panel->bindToNode (processor.getNodeInSlot (slot));
            panels.push_back (std::move (panel));
        }
        // Sorted by row, then column, keeping equal cells in order; canPlace depends on this
        // order.
        std::stable_sort (panels.begin(), panels.end(),
                          [] (auto& a, auto& b)
                          {
                              const auto ca = a->getGridPosition(), cb = b->getGridPosition();
                              return ca.y != cb.y ? ca.y < cb.y : ca.x < cb.x;
                          });
        // The cable list finds its jack widgets among the new panels.
        patchSurface->rebuildCables();
        for (auto& panel : panels)
            panel->rescanConnectedJacks();

        shownBoard = processor.getBoardSerial();
        // uiLock is taken inside the callback lock; detached goes false only once a complete set
        // of bound panels is in place.
        const juce::ScopedLock ul (uiLock);
        detached = false;
    }

    // The panels become children only after both locks are released.
    for (auto& panel : panels)
        addAndMakeVisible (*panel);

    layoutPanels();
    // Counts only rebuilds that completed.
    ++numPanelRebuilds;
}

KRJack* Board::findJackWidget (const juce::String& jackId) const
{
    // An empty id matches no jack; otherwise the first matching jack in panel order is returned.
    if (jackId.isEmpty())
        return nullptr;
    for (auto& panel : panels)
        for (auto* jack : panel->getJacks())
            if (jack->getId() == jackId)
                return jack;
    return nullptr;
}

PXPanel* Board::findPanelAt (juce::Point<int> logicalPosition) const
{
    // Compares the logical position with the bounds that layoutPanels sets in logical units; the
    // first panel found wins.
    for (auto& panel : panels)
        if (panel->getBounds().contains (logicalPosition))
            return panel.get();
    return nullptr;
}

void Board::rebuildCables() { patchSurface->rebuildCables(); }

bool Board::disconnectJack (KRJack& jack)
{
    // Returns what changeUnits returns; the cable list is rebuilt within the same call.
    return changeUnits (
        [&]
        {
            jack.disconnect();
            rebuildCables();
        });
}

KRJack* Board::unplugForDrag (KRJack& jack)
{
    KRJack* farEnd = nullptr;
    changeUnits (
        [&]
        {
            farEnd = jack.getConnectedJack();
            // An unconnected jack is left as it is, and null is returned.
            if (farEnd == nullptr)
                return;
            jack.disconnect();
            rebuildCables();
        });
    return farEnd;
}

void Board::handleJackDrag (KRJack& cableEnd, juce::Point<int> position, bool released)
{
    auto* owner = cableEnd.getParentComponent();
    auto* panel = findPanelAt (toLogical (position));
    // A panel the pointer has left, and every panel at the release, shows no
    // lit socket.
    if (litPanel != nullptr && (litPanel != panel || released))
        litPanel->clearJackHighlights();
    // The panel under the pointer stays lit unless it is the cable's own panel or the drag has
    // ended.
    litPanel = !released && panel != owner ? panel : nullptr;
    // attached is what readUnits returns; when it is false, or at the release, the cable drag ends
    // after the call.
    const bool attached = readUnits (
        [&]
        {
            // Only the panel under the pointer is asked, never the cable's own.
            auto* target = panel != nullptr && panel != owner ? panel->findJackAt (&cableEnd, position, released) : nullptr;
            if (!released)
                patchSurface->beginCableDrag (cableEnd, target, position);
        });

    // Patching takes the callback lock, which uiLock must not be held for.
    if (released || !attached)
        patchSurface->endCableDrag();
}

void Board::addUnitAt (int column, int row, const juce::String& kind)
{
    const int typeIndex = getUnitTypeIndex (kind);
    // An unknown kind adds nothing.
    if (typeIndex < 0)
        return;
    editSlots ([&] (int board) { processor.createNode (typeIndex, slotOfCell ({column, row}), board); });
}

void Board::removeUnitAt (int column, int row)
{
    editSlots ([&] (int board) { processor.removeNode (slotOfCell ({column, row}), board); });
}

void Board::removeUnitOf (PXPanel& panel)
{
    // The cables go first, so that no unit keeps a cable to the one removed;
    // a board that changed in between keeps the unit.
    const auto cell = panel.getGridPosition();
    // The unit is removed only when changeUnits returns true.
    if (changeUnits ([&] { panel.disconnectAllJacks(); }))
        editSlots ([&] (int board) { processor.removeNode (slotOfCell (cell), board); });
}

void Board::moveUnit (int fromSlot, int toSlot)
{
    if (fromSlot != toSlot)
        editSlots ([&] (int board) { processor.moveNode (fromSlot, toSlot, board); });
}

bool Board::removeSelectedUnit()
{
    // Only the first selected panel's unit is removed; the result tells whether any panel was
    // selected.
    for (auto& panel : panels)
        if (panel->isSelected())
        {
            removeUnitOf (*panel);
            return true;
        }
    return false;
}

void Board::clearPanelSelection()
{
    for (auto& panel : panels)
        panel->deselect();
}

void Board::nodesAboutToChange()
{
    const juce::ScopedLock sl (uiLock);
    // Both are set under uiLock, so a rebuild in progress sees the new changeCount and drops its
    // panels.
    detached = true;
    ++changeCount;
}

// startTimer restarts a running timer, so a burst of changes gives one rebuild, rebuildDelayMs
// after the last change.
void Board::nodesChanged() { startTimer (rebuildDelayMs); }

void Board::timerCallback()
{
    // Stopped first: a change arriving during the rebuild restarts it.
    stopTimer();
    rebuildPanels();
}

bool Board::isInterestedInDragSource (const SourceDetails& details)
{
    // Only drags whose description names a known unit kind are accepted.
    return getUnitTypeIndex (details.description.toString()) >= 0;
}

void Board::itemDragMove (const SourceDetails& details)
{
    previewName = details.description.toString();
    const auto cell = cellAt (toLogical (details.localPosition));
    // previewName follows every move, but dropCell and the picture change only when the pointer
    // reaches a new cell where the unit fits, so the last fitting cell stays shown.
    if (cell == dropCell)
        return;
    if (!canPlace (cell, getUnitInfo (previewName).width, nullptr))
        return;

    setDropPreview (previewName);
    dropCell = cell;
    repaint();
}

void Board::itemDragExit (const SourceDetails&)
{
    // Hides the preview; the next move over a fitting cell sets it again.
    dropCell = {-1, -1};
    repaint();
}

void Board::itemDropped (const SourceDetails& details)
{
    if (getUnitTypeIndex (details.description.toString()) < 0)
        return;

    // The last fitting cell of the drag, moved to the drop position when the
    // unit fits there.
    itemDragMove (details);
    // dropCell is still (-1, -1) when no cell ever fit, and canPlace rejects it.
    if (!canPlace (dropCell, getUnitInfo (previewName).width, nullptr))
        return;

    addUnitAt (dropCell.x, dropCell.y, previewName);
    dropCell = {-1, -1};
    repaint();
    layoutPanels();
}

void Board::setDropPreview (const juce::String& kind)
{
    const int typeIndex = getUnitTypeIndex (kind);
    // An unknown kind keeps the previous picture.
    if (typeIndex >= 0)
        previewImage = getUnitPicture (typeIndex, *this);
}
