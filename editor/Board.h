#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/PlexionAudioProcessor.h"
#include "kit/DeviceImageCache.h"
#include "kit/KREmptyButton.h"
#include "kit/KRJack.h"
#include "kit/KRStateButton.h"

#include <atomic>
#include <memory>
#include <vector>

class PlexionEditor;
class PXPanel;
class PatchSurface;

// The rack: the background with its 2 x 21 cells, one panel per unit, the
// power button and the About spot over the logo. It follows the processor's
// slots as its one listener and accepts the browser's unit pictures.
//
// Threads. nodesAboutToChange arrives on whatever thread changed the slots,
// with the processor's callback lock held: the message thread for the
// editor's own actions, the host's thread for a state restore, the program
// loader's thread for a program change; nodesChanged always arrives on the
// message thread. nodesAboutToChange only marks the board detached, under
// uiLock; the units it announces and the jack records are deleted after it
// returns (jack widgets keep only ids, so none of them dangles). From then
// until rebuildPanels (message thread) has built and bound the new panels,
// nothing may touch a unit or a jack record through the old panels:
// - code that reads units or jack records holds uiLock while it reads and
//   returns at once when the board is detached (readUnits); uiLock is a leaf
//   lock: nothing calls into the processor while holding it;
// - code that patches or changes a unit takes the processor's board change
//   lock and then the callback lock, and checks the detached flag inside
//   them (changeUnits); adding, moving and
//   removing units are aimed at the board the panels show (its serial, read
//   with the panels) and the processor drops them when the slots changed
//   since: they build and free units, which must not happen under the lock;
// - the listener is set and cleared under the callback lock, so no routing
//   rebuild is under way while the board registers or goes away;
// - while detached the panels take no mouse input.
// Nobody takes the message-manager lock while holding the callback lock.
//
// Cables: jack widgets hand their drags to the board (KRJack::DragHandler),
// which finds the jack under the pointer through the panel there and keeps
// the cable layer, always on top of the panels, informed. Patching and
// unpatching happen under the callback lock, as every board change does.
class Board : public juce::Component,
              public juce::DragAndDropTarget,
              public PlexionAudioProcessor::Listener,
              public KRJack::DragHandler,
              private juce::Timer
{
public:
    Board (PlexionAudioProcessor& processor, PlexionEditor& editor);
    ~Board() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Grid
    // The cell under a logical board position, or (-1, -1) off the grid.
    static juce::Point<int> cellAt (juce::Point<int> logicalPosition);
    // Whether a unit of width slots fits at cell, ignoring one panel.
    bool canPlace (juce::Point<int> cell, int width, const PXPanel* ignored) const;
    void layoutPanels();

    // Placement: the board alone sets a panel's cell. A panel in move mode
    // hands over its drags (board pixels), and the board moves it to the
    // cell under the pointer when the panel fits there; at the release the
    // board moves its unit to the panel's cell (moveUnit), unless the panel
    // ended where it started.
    void dragPanel (PXPanel& panel, juce::Point<int> boardPosition);
    void dropPanel (PXPanel& panel);
    // The panels are rebuilt this long after the last change of the slots,
    // on a timer that nodesChanged starts from whatever thread changed them.
    static constexpr int rebuildDelayMs = 16;
    void rebuildPanels();

    PlexionAudioProcessor& getProcessor() const noexcept { return processor; }
    float getEditorScale() const noexcept;
    // A position in board pixels in logical board coordinates.
    juce::Point<int> toLogical (juce::Point<int> boardPosition) const noexcept;

    const std::vector<std::unique_ptr<PXPanel>>& getPanels() const noexcept { return panels; }
    // The first panel whose bounds hold a logical board position, or null.
    PXPanel* findPanelAt (juce::Point<int> logicalPosition) const;
    int getNumPanelRebuilds() const noexcept { return numPanelRebuilds; }

    // Units
    void addUnitAt (int column, int row, const juce::String& kind);
    void removeUnitAt (int column, int row);
    // Disconnects the panel's jacks and removes its unit, in one hold of the
    // callback lock.
    void removeUnitOf (PXPanel& panel);
    void moveUnit (int fromSlot, int toSlot);
    void clearPanelSelection();
    // Removes the unit of the selected panel; false when none is selected.
    bool removeSelectedUnit();

    // Thread protocol (see the class comment).
    bool isDetached() const noexcept { return detached.load(); }
    template <typename Read> bool readUnits (Read&& read)
    {
        const juce::ScopedLock sl (uiLock);
        if (detached.load())
            return false;
        read();
        return true;
    }
    // Adds, moves or removes units through the processor, aimed at the board
    // the panels show (edit takes its serial); nothing while detached. The
    // callback lock is not held: the processor takes it only for the swap.
    template <typename Edit> void editSlots (Edit&& edit)
    {
        if (!detached.load())
            edit (shownBoard.load());
    }
    template <typename Change> bool changeUnits (Change&& change)
    {
        // In its turn among the board changes, then under the callback lock.
        const PlexionAudioProcessor::BoardChange changing (processor);
        const juce::ScopedLock sl (processor.getCallbackLock());
        if (detached.load())
            return false;
        change();
        return true;
    }

    // Cables
    PatchSurface& getPatchSurface() noexcept { return *patchSurface; }
    // The cable list anew from the jack registry; under the callback lock.
    void rebuildCables();
    // Unplugs a jack's cable (both ends are told), under the callback lock;
    // false when the board was detached.
    bool disconnectJack (KRJack& jack);
    // KRJack::DragHandler: positions in board pixels.
    KRJack* unplugForDrag (KRJack& jack) override;
    void handleJackDrag (KRJack& cableEnd, juce::Point<int> position, bool released) override;
    // The jack widget of a panel that shows this jack id, or null.
    KRJack* findJackWidget (const juce::String& jackId) const override;

    // PlexionAudioProcessor::Listener
    void nodesChanged() override;
    void nodesAboutToChange() override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void setDropPreview (const juce::String& kind);
    juce::Point<int> getDropCell() const noexcept { return dropCell; }

    KRStateButton& getPowerButton() noexcept { return powerButton; }
    KREmptyButton& getAboutSpot() noexcept { return aboutSpot; }

private:
    void timerCallback() override;
    void releasePanels();

    PlexionAudioProcessor& processor;
    PlexionEditor& editor;
    KRStateButton powerButton {4, AssetId::power};
    std::vector<std::unique_ptr<PXPanel>> panels;
    std::unique_ptr<PatchSurface> patchSurface;
    // The panel whose sockets a cable drag may have lit last.
    juce::Component::SafePointer<PXPanel> litPanel;
    DeviceImageCache background;
    juce::Image previewImage;
    juce::String previewName;
    juce::Point<int> dropCell {-1, -1};
    KREmptyButton aboutSpot;

    juce::CriticalSection uiLock;
    std::atomic<bool> detached {true};
    // Counts the notices of coming changes, so that a rebuild can tell that
    // the slots changed while it built its panels.
    std::atomic<int> changeCount {0};
    // The processor's board serial of the slots the panels show.
    std::atomic<int> shownBoard {PlexionAudioProcessor::anyBoard};
    int numPanelRebuilds = 0;
    // The panel being moved and the slot its unit stands in.
    const PXPanel* movingPanel = nullptr;
    int moveOrigin = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Board)
};
