#pragma once

#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "engine/Constants.h"
#include "engine/PlexionAudioProcessor.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace gui
{
// How a window test's host runs the editor.
struct EditorWindowOptions
{
    // The host's block size, prepared before the editor opens.
    int blockSize = 512;
    // The host's tempo, seen by every block.
    double bpm = 120.0;
    // Fills the host's input before each block (on the audio thread); the
    // input stays silent without one.
    HostAudioThread::Signal input;
    // Tear-down: when true, menus and dialogs a test left open are closed
    // before the editor (a modal component outliving its editor would point
    // into freed panels). Then the editor closes, then the audio stops, as a
    // host does.
    bool closeModalsFirst = true;
};

// The editor as a host opens it: a window on the test's X server, built by
// the processor, while the host's audio thread runs blocks through the
// processor. Test fixtures derive from it, pass their options, and may place
// units before the editor opens (placeUnits).
class EditorWindowTest : public ::testing::Test
{
protected:
    explicit EditorWindowTest (EditorWindowOptions = {});

    void SetUp() override;
    void TearDown() override;

    // Runs after the audio has started and before the editor opens.
    virtual void placeUnits() {}

    // Opens the editor (a window at (40, 40)) and waits until it shows the
    // processor's board on the screen; closes it again.
    void openEditor();
    void closeEditor();

    Board& board() { return editor->getBoard(); }

    // Waits until the board shows the processor's units (no rebuild pending).
    bool settled (int timeoutMilliseconds = defaultTimeout);

    // The panel whose first cell is at a board cell, or a board slot; null
    // when there is none (or no editor). A pointer for use before the message
    // loop runs again: across it, hold the panel (holdPanel).
    PXPanel* panelAt (int column, int row);
    PXPanel* panelInSlot (int slot) { return panelAt (slot % numBoardColumns, slot / numBoardColumns); }
    template <typename Panel> Panel* panelInSlot (int slot) { return dynamic_cast<Panel*> (panelInSlot (slot)); }

    // The first widget of a type and name among a component's descendants.
    template <typename Widget> static Widget* findNamed (juce::Component& root, const juce::String& name)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* w = dynamic_cast<Widget*> (child); w != nullptr && child->getName() == name)
                return w;
            if (auto* w = findNamed<Widget> (*child, name))
                return w;
        }
        return nullptr;
    }

    // The panel in a slot, one of its widgets by type and name, or a part of
    // it the test picks (part maps the panel to the widget), held across runs
    // of the message loop (gui::Held): after a rebuild of the panels they are
    // found again in that slot.
    template <typename Panel = PXPanel> Held<Panel> holdPanel (int slot)
    {
        return Held<Panel> ([this, slot] { return panelInSlot<Panel> (slot); });
    }
    template <typename Widget> Held<Widget> holdWidget (int slot, const juce::String& name)
    {
        return Held<Widget> (
            [this, slot, name]() -> Widget*
            {
                auto* panel = panelInSlot (slot);
                return panel != nullptr ? findNamed<Widget> (*panel, name) : nullptr;
            });
    }
    template <typename Panel, typename Part> auto holdPart (int slot, Part part)
    {
        using Widget = std::remove_reference_t<decltype (part (std::declval<Panel&>()))>;
        return Held<Widget> (
            [this, slot, part]() -> Widget*
            {
                auto* panel = panelInSlot<Panel> (slot);
                return panel != nullptr ? &part (*panel) : nullptr;
            });
    }

    // A logical board position (the board's own coordinates before the
    // editor's scale) on the screen.
    juce::Point<int> onBoard (int x, int y);

    // The editor's pixel at a screen point, as it paints now.
    juce::Colour screenPixel (juce::Point<int> screen);

    juce::String hostName (int index) { return processor.getHostParameter (index)->getName (64); }

    // Dismisses every open menu and dialog.
    static void closeModals();

    const EditorWindowOptions options;
    PlexionAudioProcessor processor;
    std::unique_ptr<HostAudioThread> audio;
    std::unique_ptr<PlexionEditor> editor;
    std::unique_ptr<ShownWindow> window;
};
} // namespace gui
