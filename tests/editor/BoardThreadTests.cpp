#include <gtest/gtest.h>

#include "EditorFixture.h"

namespace
{
int restoreRounds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_RESTORE_ROUNDS", "200");
    return juce::jmax (2, text.getIntValue());
}
} // namespace

using BoardThreads = EditorFixture;

// The host restores states and changes programs on its own thread while the
// audio runs and the editor is open: the board must never touch a unit the
// host thread deletes, and ends up showing the final board.
TEST_F (BoardThreads, RestoresAndProgramChangesFromAnotherThread)
{
    const auto stateA = boardStateOf ({{"Tessaly", 1}, {"Gain", 5}, {"LFO", 22}, {"Adsr", 30}});
    const auto stateB = boardStateOf ({{"kalMuro", 0}, {"Regulator", 7}, {"Dispatcher", 20}, {"EnvFollower", 21}});

    auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    factory.getChildFile ("a.pxpat").replaceWithData (stateA.getData(), stateA.getSize());
    factory.getChildFile ("b.pxpat").replaceWithData (stateB.getData(), stateB.getSize());
    processor.refreshPresetList();
    ASSERT_EQ (processor.getNumPrograms(), 2);

    place ("Nimbrel", 10);

    HostThreads threads (processor);
    threads.runHostRounds (
        restoreRounds(),
        [&] (int i)
        {
            if (i % 4 == 3)
                processor.setCurrentProgram (i % 8 == 3 ? 0 : 1);
            else
            {
                const auto& state = i % 2 == 0 ? stateA : stateB;
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }
        },
        // Meanwhile the message thread rebuilds panels and the user keeps
        // dropping units and deleting panels.
        [&] (int step)
        {
            if (step % 3 == 0)
                board().addUnitAt (15, step % 2, "Dispatcher");
            else if (!board().getPanels().empty())
                board().getPanels().front()->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), nullptr);
        });

    // The last restore is state B (rounds is even: the last round is odd).
    settle();
    threads.stopAudio();

    EXPECT_FALSE (board().isDetached());
    EXPECT_EQ (panelSummary().joinIntoString (","), unitSummary().joinIntoString (","));
    EXPECT_FALSE (panelSummary().isEmpty());
    for (auto& panel : board().getPanels())
        EXPECT_EQ (panel->getNode(), processor.getNodeInSlot (panel->getGridPosition().y * 21 + panel->getGridPosition().x));
}
