/*
 * Gives each GUI test a running host and an open editor window. SetUp prepares the processor at 48
 * kHz, starts the host audio thread and waits for its first block, then calls the subclass's
 * placeUnits before opening the editor, so the board's first build already holds those units.
 * TearDown closes the editor and window first and stops the audio thread last.
 */
#include "EditorWindowFixture.h"

#include <cmath>

namespace gui
{
EditorWindowTest::EditorWindowTest (EditorWindowOptions o) : options (std::move (o)) {}

void EditorWindowTest::SetUp()
{
    processor.prepareToPlay (48000.0, options.blockSize);
    audio = std::make_unique<HostAudioThread> (processor, options.blockSize, options.input, options.bpm);
    ASSERT_TRUE (waitFor ("the host's first audio block", [this] { return audio->getBlocksProcessed() > 0; }));
    placeUnits();
    openEditor();
}

void EditorWindowTest::TearDown()
{
    if (options.closeModalsFirst)
        closeModals();
    closeEditor();
    // Audio stops only after the editor is gone, so the editor closes while blocks still run.
    audio.reset();
}

void EditorWindowTest::openEditor()
{
    editor.reset (dynamic_cast<PlexionEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    window = std::make_unique<ShownWindow> (*editor, juce::Point<int> (40, 40));
    ASSERT_TRUE (settled());
    ASSERT_TRUE (waitUntilPainted (*editor));
}

void EditorWindowTest::closeEditor()
{
    // The window was built around *editor, so it goes before the editor it shows.
    window.reset();
    editor.reset();
}

bool EditorWindowTest::settled (int timeoutMilliseconds)
{
    // A change made just now starts the rebuild timer, or posts a message
    // that makes the change: both have had their turn once a timer of the
    // rebuild's interval, started after them, has ticked twice.
    waitForTimerTicks (2, Board::rebuildDelayMs);
    return waitFor (
        "the board to show the processor's units", [this] { return !board().isDetached(); }, timeoutMilliseconds);
}

PXPanel* EditorWindowTest::panelAt (int column, int row)
{
    if (editor == nullptr)
        return nullptr;
    for (auto& panel : board().getPanels())
        if (panel->getGridPosition() == juce::Point<int> (column, row))
            return panel.get();
    return nullptr;
}

juce::Point<int> EditorWindowTest::onBoard (int x, int y)
{
    const float s = editor->getScale();
    // Rounds up: at scale 0.75, logical x 150 gives 112.5, so board pixel 113.
    return board().localPointToGlobal (juce::Point<int> ((int) std::ceil ((float) x * s), (int) std::ceil ((float) y * s)));
}

juce::Colour EditorWindowTest::screenPixel (juce::Point<int> screen)
{
    const auto local = editor->getLocalPoint (nullptr, screen);
    return editor->createComponentSnapshot ({local.x, local.y, 1, 1}, true, 1.0f).getPixelAt (0, 0);
}

void EditorWindowTest::closeModals()
{
    // At most 20 rounds. Each round exits the topmost modal and waits until it is freed or no
    // longer on top, so stacked menus close one by one.
    for (int i = 0; i < 20; ++i)
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr)
            return;
        // Lets the wait see the modal deleted; the raw pointer is only compared afterwards, never
        // used.
        juce::Component::SafePointer<juce::Component> gone (modal);
        modal->exitModalState (0);
        waitFor ("a menu or dialog to close",
                 [&gone, modal] { return gone == nullptr || juce::Component::getCurrentlyModalComponent() != modal; });
    }
}
} // namespace gui
