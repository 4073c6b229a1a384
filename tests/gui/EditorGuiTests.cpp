#include <gtest/gtest.h>

#include "TestSupport.h"
#include "EditorWindowFixture.h"
#include "GuiHarness.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"

#include <atomic>
#include <thread>

namespace
{
using gui::pump;

// Presses at from, holds until the panel follows the pointer (or not at all
// without a panel), then moves to to in steps and releases.
void holdAndDrag (juce::Point<int> from, juce::Point<int> to, gui::Held<PXPanel>* panel, int steps = 12)
{
    gui::mouseMove (from);
    gui::mouseDown();
    if (panel != nullptr)
    {
        EXPECT_TRUE (gui::waitFor ("the panel to follow the pointer", [panel] { return (*panel)->isInMoveMode(); }));
    }
    for (int i = 1; i <= steps; ++i)
        gui::mouseMove (from + (to - from) * i / steps);
    gui::mouseUp();
}

// The editor as a host opens it: a window on the screen, built by the
// processor, while audio runs on another thread.
using OpenEditor = gui::EditorWindowTest;
} // namespace

TEST_F (OpenEditor, OpensAtTheScaleOfTheDisplay)
{
    // The test screen is 1920 wide: scale 0.75.
    EXPECT_EQ (editor->getScale(), 0.75f);
    EXPECT_EQ (editor->getWidth(), 1354);
    EXPECT_EQ (editor->getHeight(), 768);
    EXPECT_EQ (board().getBounds(), juce::Rectangle<int> (135, 0, 1219, 768));
}

TEST_F (OpenEditor, DragSelectMoveAndDeleteAUnit)
{
    // From the browser onto logical (150, 300): the cell (1, 0).
    auto& tessalyButton = *editor->getUnitBrowser().getViewport().getList().getButtons().front();
    ASSERT_EQ (tessalyButton.getName(), "Tessaly");
    const auto start = gui::screenCentre (tessalyButton);
    gui::mouseMove (start);
    gui::mouseDown();
    for (int i = 1; i <= 12; ++i)
        gui::mouseMove (start + (onBoard (150, 300) - start) * i / 12);

    // Mid-drag the board previews the panel where it would land. On a busy
    // machine the drag may start after the last motion: nudge the pointer.
    const auto target = onBoard (150, 300);
    const auto previewed = [this] { return board().getDropCell() == juce::Point<int> (1, 0); };
    for (int i = 0; i < 20 && !gui::waitUntil (previewed, 500); ++i)
        gui::mouseMove (target + juce::Point<int> (i % 2, 0));
    EXPECT_EQ (board().getDropCell(), juce::Point<int> (1, 0));
    const auto midDrag = board().createComponentSnapshot (board().getLocalBounds(), true, 1.0f);
    gui::saveSnapshot (*editor, "editor-mid-drag");
    const auto preview = midDrag.getPixelAt ((int) (300 * 0.75f), (int) (200 * 0.75f));
    EXPECT_GT (preview.getBlue(), preview.getRed() + 30) << "the blue Tessaly face over the dark bay";
    gui::mouseUp();
    ASSERT_TRUE (gui::waitUntil ([this] { return processor.getNodeInSlot (1) != nullptr; }));
    ASSERT_TRUE (settled());
    EXPECT_EQ (processor.getNodeInSlot (1)->getName(), "Tessaly");
    EXPECT_EQ (hostName (0), "slot2 - delay");
    auto panel = holdPanel (1);
    ASSERT_NE (panel.get(), nullptr);
    EXPECT_EQ (panel->getX(), 152);
    EXPECT_EQ (panel->getWidth(), 209);

    // Press and hold, then drag: the unit's first cell follows the pointer's
    // cell, column 8.
    holdAndDrag (onBoard (250, 300), onBoard (650, 300), &panel);
    EXPECT_TRUE (gui::waitUntil ([this] { return processor.getNodeInSlot (8) != nullptr; }));
    ASSERT_TRUE (settled());
    EXPECT_EQ (processor.getNodeInSlot (1), nullptr);
    ASSERT_NE (processor.getNodeInSlot (8), nullptr);
    EXPECT_EQ (hostName (0), "slot9 - delay");

    // Click to select (on the face, clear of the panel's controls): the
    // frame turns yellow; Delete removes the unit.
    auto moved = holdPanel (8);
    ASSERT_NE (moved.get(), nullptr);
    gui::click (onBoard (650, 440));
    EXPECT_TRUE (gui::waitUntil ([&moved] { return moved->isSelected(); }));
    EXPECT_EQ (moved->getGridPosition(), juce::Point<int> (8, 0)) << "a click moves nothing";
    EXPECT_FALSE (board().isDetached());
    // The frame ring, 1.5 pixels wide at this scale.
    const auto frame = screenPixel (onBoard (639 + 2, 250));
    EXPECT_GT (frame.getRed(), 220);
    EXPECT_GT (frame.getGreen(), 200);
    EXPECT_LT (frame.getBlue(), 80);
    gui::key ("Delete");
    EXPECT_TRUE (gui::waitUntil ([this] { return processor.getNodeInSlot (8) == nullptr; }));
    ASSERT_TRUE (settled());
    EXPECT_TRUE (board().getPanels().empty());

    // Backspace does the same.
    processor.createNode (getUnitTypeIndex ("Gain"), 30);
    ASSERT_TRUE (settled());
    // On the face beside the knobs: a click on a control does not select.
    ASSERT_NE (panelAt (9, 1), nullptr);
    gui::click (gui::screenPoint (*panelAt (9, 1), {10, 180}));
    gui::key ("BackSpace");
    EXPECT_TRUE (gui::waitUntil ([this] { return processor.getNodeInSlot (30) == nullptr; }));
}

TEST_F (OpenEditor, PowerButtonSwitchesTheMasterBypass)
{
    auto* bypass = processor.getHostParameter (masterBypassIndex);
    ASSERT_EQ (bypass->get(), 0.0f);
    gui::click (gui::screenCentre (board().getPowerButton()));
    EXPECT_TRUE (gui::waitUntil ([bypass] { return bypass->get() == 1.0f; }));
    EXPECT_EQ (board().getPowerButton().getState(), 0);
    gui::click (gui::screenCentre (board().getPowerButton()));
    EXPECT_TRUE (gui::waitUntil ([bypass] { return bypass->get() == 0.0f; }));
}

TEST_F (OpenEditor, AboutSpotOpensAndClosesTheAboutBox)
{
    auto& about = editor->getAboutBox();
    gui::click (onBoard (154, 51));
    EXPECT_TRUE (gui::waitUntil ([&] { return about.getParentComponent() == editor.get(); }));
    gui::click (onBoard (300, 900)); // outside the box's panel
    EXPECT_TRUE (gui::waitUntil ([&] { return about.getParentComponent() == nullptr; }));
}

TEST_F (OpenEditor, HostRestoresWhileTheEditorPaints)
{
    juce::MemoryBlock stateA, stateB;
    processor.createNode (getUnitTypeIndex ("Tessaly"), 0);
    processor.createNode (getUnitTypeIndex ("LFO"), 25);
    processor.getStateInformation (stateA);
    processor.clearNodes();
    processor.createNode (getUnitTypeIndex ("Palette"), 4);
    processor.createNode (getUnitTypeIndex ("Adsr"), 40 - 1);
    processor.getStateInformation (stateB);

    std::atomic<bool> done {false};
    std::thread host (
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                const auto& state = i % 2 == 0 ? stateA : stateB;
                processor.setStateInformation (state.getData(), (int) state.getSize());
                std::this_thread::sleep_for (std::chrono::milliseconds (i % 7));
            }
            done = true;
        });
    while (!done)
    {
        editor->repaint();
        pump (5);
    }
    host.join();
    EXPECT_TRUE (settled());
    ASSERT_EQ (board().getPanels().size(), 2u);
    EXPECT_EQ (board().getPanels()[0]->getName(), "Palette");
    EXPECT_EQ (board().getPanels()[1]->getName(), "Adsr");
}
