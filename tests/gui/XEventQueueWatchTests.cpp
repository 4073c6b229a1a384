// The editor takes in input that an Xlib round trip left in Xlib's queue: the
// harness's own draining of that queue is off here, so only the editor's
// XEventQueueWatch can bring it in.

#include "EditorWindowFixture.h"

namespace
{
class XEventQueueWatchWindow : public gui::EditorWindowTest
{
protected:
    // Runs xdotool without running the message loop, so that JUCE cannot
    // read what it causes before the test asks its question.
    static bool xdotoolNow (const juce::StringArray& arguments)
    {
        juce::StringArray command ("xdotool");
        command.addArray (arguments);
        juce::ChildProcess process;
        return process.start (command, 0) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
    }

    // A round trip on JUCE's connection, as a timer asking which buttons are
    // down makes: Xlib reads every event the server sent before its answer
    // into its own queue, and the connection's socket is quiet again.
    static void askTheServerWhichButtonsAreDown() { juce::ModifierKeys::getCurrentModifiersRealtime(); }
};
} // namespace

TEST_F (XEventQueueWatchWindow, PressAndReleaseLeftInXlibsQueueReachTheEditor)
{
    const gui::WithoutXQueueDrain programAlone;
    auto& desktop = juce::Desktop::getInstance();
    auto mouse = desktop.getMainMouseSource();

    // A free place on the board: nothing there repaints or moves, so nothing
    // else makes the server write to JUCE's connection.
    ASSERT_TRUE (gui::mouseMove (onBoard (700, 600)));
    ASSERT_TRUE (gui::waitForTimerTicks (5));

    const int presses = desktop.getMouseButtonClickCounter();
    ASSERT_TRUE (xdotoolNow ({"mousedown", "1"}));
    askTheServerWhichButtonsAreDown();
    EXPECT_TRUE (gui::withinTimerTicks (25, [&] { return desktop.getMouseButtonClickCounter() != presses; }))
        << "the press waited in Xlib's queue";

    ASSERT_TRUE (xdotoolNow ({"mouseup", "1"}));
    askTheServerWhichButtonsAreDown();
    EXPECT_TRUE (gui::withinTimerTicks (25, [&] { return !mouse.isDragging(); })) << "the release waited in Xlib's queue";
}
