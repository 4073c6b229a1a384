#include <gtest/gtest.h>

#include "EditorFixture.h"

#include <atomic>
#include <thread>

namespace
{
juce::MemoryBlock boardState (std::initializer_list<std::pair<const char*, int>> units)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    for (auto [kind, slot] : units)
        placeUnit (p, kind, slot);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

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
    const auto stateA = boardState ({{"Tessaly", 1}, {"Gain", 5}, {"LFO", 22}, {"Adsr", 30}});
    const auto stateB = boardState ({{"kalMuro", 0}, {"Regulator", 7}, {"Dispatcher", 20}, {"EnvFollower", 21}});

    auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    factory.getChildFile ("a.pxpat").replaceWithData (stateA.getData(), stateA.getSize());
    factory.getChildFile ("b.pxpat").replaceWithData (stateB.getData(), stateB.getSize());
    processor.refreshPresetList();
    ASSERT_EQ (processor.getNumPrograms(), 2);

    place ("Nimbrel", 10);

    std::atomic<bool> hostDone {false}, audioStop {false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            while (!audioStop)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                runBlock (processor, buffer);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    const int rounds = restoreRounds();
    std::thread host (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                if (i % 4 == 3)
                    processor.setCurrentProgram (i % 8 == 3 ? 0 : 1);
                else
                {
                    const auto& state = i % 2 == 0 ? stateA : stateB;
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                }
                if (i % 3 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1 + i % 20));
            }
            hostDone = true;
        });

    // Meanwhile the message thread rebuilds panels and the user keeps
    // dropping units and deleting panels.
    int step = 0;
    while (!hostDone)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (++step % 3 == 0)
            board().addUnitAt (15, step % 2, "Dispatcher");
        else if (!board().getPanels().empty())
            board().getPanels().front()->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), nullptr);
    }
    host.join();

    // The last restore is state B (rounds is even: the last round is odd).
    settle (100);
    audioStop = true;
    audio.join();

    EXPECT_FALSE (board().isDetached());
    EXPECT_EQ (panelSummary().joinIntoString (","), unitSummary().joinIntoString (","));
    EXPECT_FALSE (panelSummary().isEmpty());
    for (auto& panel : board().getPanels())
        EXPECT_EQ (panel->getNode(), processor.getNodeInSlot (panel->getGridPosition().y * 21 + panel->getGridPosition().x));
}
