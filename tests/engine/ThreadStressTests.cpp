#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/UnitPresetFormat.h"

#include <atomic>
#include <thread>

// A host drives the plug-in from several threads at once. ThreadSanitizer runs
// this test for longer (scripts/tsan.sh); the plain build runs it briefly.
namespace
{
double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_STRESS_SECONDS", "1.5");
    return juce::jlimit (0.2, 600.0, text.getDoubleValue());
}

// A patched board of the given units, as host state bytes.
juce::MemoryBlock patchedBoard (std::initializer_list<std::pair<const char*, int>> units)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    for (auto [kind, slot] : units)
        placeUnit (p, kind, slot);
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        patchEveryOutput (p);
    }
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// The board in host state bytes: the "nodes" element as text.
juce::String boardOf (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* nodesXml = xml != nullptr ? xml->getChildByName ("nodes") : nullptr;
    return nodesXml != nullptr ? nodesXml->toString() : juce::String();
}

constexpr int parametersPerBlock = 24;
constexpr int editorSlot = 40; // free in both boards; a Gain fits there
} // namespace

// Thread 1 is the audio thread of a VST3 host: it sets host parameters through
// the parameter's own path outside the callback lock, then processes a block
// under it. Thread 2 saves, restores two boards in turn, changes programs and
// lists program names. Thread 3 does what the editor does: places and removes
// a unit, copies a unit's tree for a unit preset and reads the board under the
// callback lock, and turns a knob (a host parameter) without it.
TEST (ThreadStress, AutomationSavesRestoresProgramsAndEditorTogether)
{
    const auto boardA = patchedBoard ({{"LFO", 0},
                                       {"Adsr", 2},
                                       {"Gain", 4},
                                       {"Palette", 6},
                                       {"Regulator", 11},
                                       {"Dispatcher", 13},
                                       {"EnvFollower", 21},
                                       {"Sweep", 23},
                                       {"CVWriter", 30}});
    const auto boardB = patchedBoard ({{"Adsr", 0},
                                       {"Adsr", 2},
                                       {"Adsr", 4},
                                       {"LFO", 6},
                                       {"Pressure", 8},
                                       {"Charger", 21},
                                       {"Gain", 24},
                                       {"Dispatcher", 26},
                                       {"Regulator", 27}});

    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    ASSERT_TRUE (factory.getChildFile ("a.pxpat").replaceWithData (boardA.getData(), boardA.getSize()));
    ASSERT_TRUE (factory.getChildFile ("b.pxpat").replaceWithData (boardB.getData(), boardB.getSize()));

    PlexionAudioProcessor p;
    p.refreshPresetList();
    ASSERT_EQ (p.getNumPrograms(), 2);
    p.prepareToPlay (48000.0, 128);
    p.setStateInformation (boardA.getData(), (int) boardA.getSize());

    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0}, hostRounds {0}, editorRounds {0};

    std::thread audio (
        [&]
        {
            juce::Random random (1);
            juce::AudioBuffer<float> buffer (4, 128);
            for (int block = 0; !stop; ++block)
            {
                for (int k = 0; k < parametersPerBlock; ++k)
                {
                    const int index = (block * parametersPerBlock + k) % numGenericParameters;
                    p.getHostParameter (index)->setValueNotifyingHost (random.nextFloat());
                }
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                runBlock (p, buffer);
                ++blocks;
            }
        });

    std::thread host (
        [&]
        {
            for (int round = 0; !stop; ++round)
            {
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                const auto& board = round % 2 == 0 ? boardB : boardA;
                p.setStateInformation (board.getData(), (int) board.getSize());
                if (round % 3 == 0)
                    p.setCurrentProgram (round % 2);
                if (round % 5 == 0)
                    p.refreshPresetList();
                for (int i = 0; i < p.getNumPrograms(); ++i)
                    EXPECT_TRUE (p.getProgramName (i) == "a" || p.getProgramName (i) == "b");
                ++hostRounds;
            }
        });

    std::thread editor (
        [&]
        {
            juce::Random random (2);
            for (int round = 0; !stop; ++round)
            {
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    if (p.getNodeInSlot (editorSlot) == nullptr)
                        p.createNode (getUnitTypeIndex ("Gain"), editorSlot);
                    else
                        p.removeNode (editorSlot);
                }
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    for (auto* unit : p.getNodes())
                    {
                        if (unit->isPlaceholder())
                            continue;
                        // What a panel reads when it binds, and a unit preset.
                        EXPECT_EQ (unit->getState().getType().toString(), unit->getName());
                        if (round % 8 == 0)
                        {
                            EXPECT_GT (UnitPresetFormat::write (unit->getStateForSaving()).getSize(), 0u);
                        }
                    }
                    for (auto* jack : p.getJacks())
                        EXPECT_TRUE (std::isfinite (jack->getDisplayValue()));
                }
                // A knob turned on the message thread.
                p.getHostParameter (random.nextInt (numGenericParameters))->setValueNotifyingHost (random.nextFloat());
                ++editorRounds;
            }
        });

    // The threads run for the stress time and, on a busy machine, until each
    // has done a few rounds; a thread stuck for a minute fails the test.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto enoughAt = start + stressSeconds() * 1000.0;
    const auto giveUpAt = enoughAt + 60000.0;
    const auto everyThreadRan = [&] { return blocks >= 3 && hostRounds >= 3 && editorRounds >= 3; };
    while (juce::Time::getMillisecondCounterHiRes() < giveUpAt &&
           (juce::Time::getMillisecondCounterHiRes() < enoughAt || !everyThreadRan()))
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    stop = true;
    audio.join();
    host.join();
    editor.join();

    EXPECT_TRUE (everyThreadRan()) << "blocks " << blocks.load() << ", host rounds " << hostRounds.load() << ", editor rounds "
                                   << editorRounds.load();

    // The board left behind comes back whole: every unit with its values and
    // cables. The host values that automation left are taken from the units
    // on restore (a step parameter's host value becomes its step's), so the
    // bytes agree from the first restore on.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    PlexionAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (boardOf (saved), boardOf (again));

    PlexionAudioProcessor restoredAgain;
    restoredAgain.setStateInformation (again.getData(), (int) again.getSize());
    juce::MemoryBlock third;
    restoredAgain.getStateInformation (third);
    EXPECT_EQ (again, third);
}
