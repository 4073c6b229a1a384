/*
 * Tests for the panel each unit kind gets and for how it reacts to the mouse and keyboard: its
 * size and name, selection with its frame colour, removal by key, and moving it across the board.
 * The PanelTest fixture drives a panel directly with synthetic mouse events and checks both the
 * panel's own state and the processor's slots afterwards. A move only reaches the processor on
 * release, and settle() is called before panels are looked up again once the board may have
 * rebuilt them.
 */
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/panels/PanelTable.h"

TEST (PanelTable, EveryKindHasAPanelOfItsWidthAndName)
{
    PlexionAudioProcessor processor;
    PlexionEditor editor (processor, 0.75f);
    // 69.5 per cell, whole pixels.
    const int naturalWidths[] = {0, 69, 139, 208, 278, 347, 417};
    for (int k = 0; k < numUnitKinds; ++k)
    {
        SCOPED_TRACE (unitNames[(size_t) k]);
        auto panel = createPanel (k, editor.getBoard());
        ASSERT_NE (panel, nullptr);
        const int slots = getUnitInfo (unitNames[(size_t) k]).width;
        // Stops the loop before naturalWidths is indexed past its end, for any kind wider than six
        // cells.
        ASSERT_LT (slots, (int) std::size (naturalWidths)) << "no natural width written down for " << slots << " cells";
        EXPECT_EQ (panel->getName(), unitNames[(size_t) k]);
        EXPECT_EQ (panel->getWidthInSlots(), slots);
        EXPECT_EQ (panel->getWidth(), naturalWidths[slots]);
        EXPECT_EQ (panel->getHeight(), 371);
        // A panel made straight from the table is bound to no processor node.
        EXPECT_EQ (panel->getNode(), nullptr);
    }
    // Kind indices outside 0 to numUnitKinds - 1 give no panel.
    EXPECT_EQ (createPanel (-1, editor.getBoard()), nullptr);
    EXPECT_EQ (createPanel (numUnitKinds, editor.getBoard()), nullptr);
}

struct PanelTest : EditorFixture
{
    // Renders the panel at scale 1 and samples the pixel three in from its left edge at height
    // 200, where the frame is drawn.
    juce::Colour framePixel (PXPanel& panel)
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (3, 200);
    }

    // Press and release at the same point with no drag in between, so no move can start.
    void click (PXPanel& panel, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        panel.mouseDown (mouseEventAt (panel, {30, 200}, mods));
        panel.mouseUp (mouseEventAt (panel, {30, 200}, mods));
    }

    // Drags a panel in move mode to a logical board position and releases
    // there. Synthetic events carry no hover, as touch input does not.
    void moveTo (PXPanel& panel, juce::Point<int> logicalTarget)
    {
        panel.mouseDown (mouseEventAt (panel, {30, 200}));
        panel.enterMoveMode();
        // The target is turned into panel-local coordinates by subtracting the panel's position on
        // the board.
        const auto local = logicalTarget - panel.getPosition();
        panel.mouseDrag (mouseEventAt (panel, local, juce::ModifierKeys::leftButtonModifier, true));
        panel.mouseUp (mouseEventAt (panel, local, juce::ModifierKeys::leftButtonModifier, true));
    }
};

TEST_F (PanelTest, ClickSelectsAndTheFrameTurnsYellow)
{
    auto* gain = place ("Gain", 0);
    auto* lfo = place ("LFO", 5);
    // Placing the LFO can rebuild the board's panels, so the Gain's panel is looked up again.
    gain = panelAt (0);
    ASSERT_TRUE (gain != nullptr && lfo != nullptr);

    EXPECT_EQ (framePixel (*gain), juce::Colour (0xff9e9fa0));
    click (*gain);
    EXPECT_TRUE (gain->isSelected());
    EXPECT_EQ (framePixel (*gain), juce::Colour (0xfff0e32e));

    // One selection at a time; a right click changes nothing.
    click (*lfo);
    EXPECT_FALSE (gain->isSelected());
    EXPECT_TRUE (lfo->isSelected());
    // A right click neither selects the Gain nor clears the LFO's selection.
    click (*gain, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (gain->isSelected());
    EXPECT_TRUE (lfo->isSelected());

    // A click on the board outside the panels clears it.
    board().mouseUp (mouseEventAt (board(), {20, 20}));
    EXPECT_FALSE (lfo->isSelected());
    EXPECT_EQ (framePixel (*lfo), juce::Colour (0xff9e9fa0));
}

TEST_F (PanelTest, DeleteAndBackspaceRemoveTheUnit)
{
    place ("Gain", 0);
    place ("LFO", 5);
    struct Case
    {
        int key, slot;
        bool removes;
    };
    // Shift is held for every key. The panel claims each one, but only Delete and Backspace remove
    // a unit. The Delete case removes the Gain at slot 0, so the Backspace case uses the LFO at
    // slot 5.
    const Case cases[] = {{'a', 0, false},
                          {juce::KeyPress::spaceKey, 0, false},
                          {juce::KeyPress::deleteKey, 0, true},
                          {juce::KeyPress::backspaceKey, 5, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        auto* panel = panelAt (c.slot);
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->keyPressed (juce::KeyPress (c.key, juce::ModifierKeys::shiftModifier, 0), panel));
        // The board let go of the units before the removed one was deleted.
        EXPECT_EQ (board().isDetached(), c.removes);
        // The removal completes only once the message loop has run, so slot and panel are checked
        // after settling.
        settle();
        EXPECT_EQ (processor.getNodeInSlot (c.slot) == nullptr, c.removes);
        EXPECT_EQ (panelAt (c.slot) == nullptr, c.removes);
    }
}

TEST_F (PanelTest, MoveIsCommittedOnReleaseWithoutHover)
{
    auto* tessaly = place ("Tessaly", 1);
    ASSERT_NE (tessaly, nullptr);
    place ("Gain", 12);
    tessaly = panelAt (1);

    // Column 8: "slot9" names the unit's parameters after the move.
    moveTo (*tessaly, {640, 300});
    EXPECT_EQ (tessaly->getGridPosition(), juce::Point<int> (8, 0));
    EXPECT_EQ (processor.getNodeInSlot (8)->getName(), "Tessaly");
    EXPECT_EQ (processor.getNodeInSlot (1), nullptr);
    EXPECT_EQ (processor.getHostParameter (0)->getName (64), "slot9 - delay");
    settle();
    ASSERT_NE (panelAt (8), nullptr);
    // After settling, the panel in the new cell is drawn fully opaque.
    EXPECT_EQ (panelAt (8)->getAlpha(), 1.0f);

    // Onto the Gain at columns 12 and 13 the panel stops at the last cell
    // that fits, column 9, and the release moves it there.
    tessaly = panelAt (8);
    tessaly->mouseDown (mouseEventAt (*tessaly, {30, 200}));
    tessaly->enterMoveMode();
    // 720 still fits. 860 and 920 land over the Gain, so a three-cell panel stops at column 9,
    // which ends right where the Gain begins.
    for (int x : {720, 860, 920})
        tessaly->mouseDrag (mouseEventAt (*tessaly, juce::Point<int> (x, 300) - tessaly->getPosition(),
                                          juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (tessaly->getGridPosition(), juce::Point<int> (9, 0));
    // The release point is ignored; the cell reached during the drag is what gets committed.
    tessaly->mouseUp (mouseEventAt (*tessaly, {0, 0}));
    settle();
    EXPECT_EQ (unitSummary().joinIntoString (","), "Tessaly@9,Gain@12");
}

TEST_F (PanelTest, DraggedBackToItsCellNothingMoves)
{
    auto* lfo = place ("LFO", 3);
    ASSERT_NE (lfo, nullptr);
    // The rebuild count shows whether the release committed anything.
    const int rebuilds = board().getNumPanelRebuilds();

    lfo->mouseDown (mouseEventAt (*lfo, {30, 200}));
    lfo->enterMoveMode();
    lfo->mouseDrag (
        mouseEventAt (*lfo, juce::Point<int> (700, 300) - lfo->getPosition(), juce::ModifierKeys::leftButtonModifier, true));
    // During the drag the panel follows the pointer before any release.
    EXPECT_NE (lfo->getGridPosition(), juce::Point<int> (3, 0));
    lfo->mouseDrag (
        mouseEventAt (*lfo, juce::Point<int> (320, 300) - lfo->getPosition(), juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (lfo->getGridPosition(), juce::Point<int> (3, 0));
    lfo->mouseUp (mouseEventAt (*lfo, {0, 0}));
    settle();
    // Returning to the start cell commits nothing, so the board rebuilds no panels.
    EXPECT_EQ (board().getNumPanelRebuilds(), rebuilds);
    EXPECT_EQ (unitSummary().joinIntoString (","), "LFO@3");
}

TEST_F (PanelTest, AShortPressSelectsWithoutMoving)
{
    auto* gain = place ("Gain", 2);
    ASSERT_NE (gain, nullptr);
    gain->mouseDown (mouseEventAt (*gain, {30, 200}));
    // The hold timer (id 0, stopped when it fires) finds no button held down.
    EXPECT_TRUE (dispatchUntil ([gain] { return !gain->isTimerRunning (0); }));
    EXPECT_FALSE (gain->isInMoveMode());
    // A 370-pixel drag after the timer has fired does not move the panel.
    gain->mouseDrag (mouseEventAt (*gain, {400, 200}, juce::ModifierKeys::leftButtonModifier, true));
    gain->mouseUp (mouseEventAt (*gain, {400, 200}));
    // The press still ends as a selection.
    EXPECT_TRUE (gain->isSelected());
    settle();
    EXPECT_EQ (unitSummary().joinIntoString (","), "Gain@2");
}
