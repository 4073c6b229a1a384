#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/PlexionEditor.h"
#include "kit/KitTestSupport.h"
#include "editor/panels/PXPanel.h"

// A mouse event at a position of a component, as its handlers receive it.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<int> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
{
    const auto p = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, dragged);
}

// A prepared processor and its editor at a fixed scale, built without a
// display.
struct EditorFixture : ::testing::Test
{
    explicit EditorFixture (float scale = 0.75f) : editorScale (scale) {}

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<PlexionEditor> (processor, editorScale);
    }

    void TearDown() override { editor.reset(); }

    Board& board() { return editor->getBoard(); }

    // Runs the message loop until the board's rebuild timer, started by the
    // last change of the slots, has had its turn (a timer of the same
    // interval started after it has fired ticks times, see
    // dispatchTimerTicks) and then until the board has rebuilt its panels,
    // however long a loaded machine takes. A check that a change gives no
    // rebuild, or only one, can follow.
    void settle (int ticks = 1)
    {
        EXPECT_TRUE (dispatchTimerTicks (ticks, Board::rebuildDelayMs));
        EXPECT_TRUE (dispatchUntil ([this] { return editor == nullptr || !board().isDetached(); }))
            << "the board did not rebuild its panels";
    }

    // Creates a unit through the processor and waits for its panel.
    PXPanel* place (const juce::String& kind, int slot)
    {
        placeUnit (processor, kind, slot);
        settle();
        return panelAt (slot);
    }

    PXPanel* panelAt (int slot)
    {
        const juce::Point<int> cell = slot > 20 ? juce::Point<int> (slot - 21, 1) : juce::Point<int> (slot, 0);
        for (auto& panel : board().getPanels())
            if (panel->getGridPosition() == cell)
                return panel.get();
        return nullptr;
    }

    // The kinds and slots the panels show, in panel order.
    juce::StringArray panelSummary()
    {
        juce::StringArray result;
        for (auto& panel : board().getPanels())
        {
            const auto c = panel->getGridPosition();
            result.add (panel->getName() + "@" + juce::String (c.y * 21 + c.x));
        }
        return result;
    }

    // The same for the processor's units, in slot order.
    juce::StringArray unitSummary()
    {
        juce::StringArray result;
        for (int slot = 0; slot < numSlots; ++slot)
            if (auto* unit = processor.getNodeInSlot (slot))
                result.add (unit->getName() + "@" + juce::String (slot));
        return result;
    }

    float editorScale;
    PlexionAudioProcessor processor;
    std::unique_ptr<PlexionEditor> editor;
};
