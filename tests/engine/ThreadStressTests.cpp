#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/UnitPresetFormat.h"
#include "kit/KitTestSupport.h"
#include "units/modulation/CVWriterNode.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

// A host drives the plug-in from several threads at once while the message
// loop runs on the test's thread. ThreadSanitizer runs this test for longer
// (scripts/tsan.sh); the plain build runs it briefly.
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
// The editor's unit: a Gain placed in one of these slots and moved to the
// other. Both are free in both boards.
constexpr int editorSlot = 40, editorMoveSlot = 38;

// Host blocks, from 1 to 4096 samples: most are shorter or longer than the
// prepared size (a longer one runs in chunks of that size).
constexpr std::array<int, 12> hostBlockSizes {1, 4096, 2, 7, 32, 64, 100, 128, 480, 512, 1024, 2048};

// What the host prepares with, in turn: every rate from 22.05 to 192 kHz.
struct Setup
{
    double rate;
    int blockSize;
};
constexpr std::array<Setup, 7> hostSetups {
    {{22050.0, 64}, {192000.0, 512}, {44100.0, 16}, {96000.0, 1024}, {48000.0, 128}, {176400.0, 4096}, {88200.0, 256}}};

// The editor's timer: its period keeps the board changes it makes apart by
// more than the board's own 16 ms rebuild delay, so the panels are rebuilt.
constexpr int editorPeriodMs = 25;

// The threads count what they did in relaxed atomics, and the counts are read
// relaxed too, so that counting and waiting order nothing between the threads
// that ThreadSanitizer should judge.
void countOne (std::atomic<int>& count) { count.fetch_add (1, std::memory_order_relaxed); }
int countOf (const std::atomic<int>& count) { return count.load (std::memory_order_relaxed); }

// Every thread of a run stops by itself at this time, whatever the others do:
// the message thread may be held inside a timer callback (waiting for a lock
// the host's threads keep taking) and never get back to its own deadline, so
// the host's threads check theirs, let go of the locks, and the run ends and
// fails instead of hanging.
struct GiveUpTime
{
    explicit GiveUpTime (double fromNowMs) : at (juce::Time::getMillisecondCounterHiRes() + fromNowMs) {}
    bool passed() const { return juce::Time::getMillisecondCounterHiRes() >= at; }
    const double at;
};

// Whether a thread of the run goes on: it was not stopped and did not give up.
bool goesOn (const std::atomic<bool>& stop, const GiveUpTime& giveUp)
{
    return !stop.load (std::memory_order_relaxed) && !giveUp.passed();
}

// The host's threads call in between audio blocks, as a host does, instead of
// taking the callback lock again the moment they let it go (it is not fair,
// and a thread that never pauses would keep the others out): each waits until
// the audio thread has finished a number of blocks since its last call (and,
// where given, the editor's timer a round), or the run stops.
bool waitForBlocks (const std::atomic<int>& blocks, int target, const std::atomic<bool>& stop, const GiveUpTime& giveUp,
                    const std::atomic<int>* rounds = nullptr, int roundTarget = 0)
{
    while (countOf (blocks) < target || (rounds != nullptr && countOf (*rounds) < roundTarget))
    {
        if (!goesOn (stop, giveUp))
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

// The threads of a host and the plug-in's own:
// - the audio thread sets host parameters through the parameter's own path
//   outside the callback lock, then processes a block of 1 to 4096 samples
//   under it, starting and stopping the transport now and then;
// - the host's set-up thread prepares at another rate and block size in
//   turn, and now and then releases first and changes the main buses
//   between mono and stereo (the host's device lock keeps the audio thread
//   out from the release until the next prepare, as a host stops its
//   stream);
// - the host's state thread saves, restores two boards in turn, changes
//   programs and lists program names;
// - the message thread (this one) runs the message loop, so JUCE's timers
//   fire (the CVWriters' transport watch, the parameter tree's flush, the
//   editor's board rebuild); on a timer it opens and closes the editor, and
//   does what the editor does: places, moves and removes a unit, copies a
//   unit's tree for a unit preset and reads the board under the callback
//   lock, switches the CVWriters' writing on, and turns a knob without it.
// Both boards hold Nimbrel, Tessaly, kalMuro and CVWriter beside the others.
TEST (ThreadStress, AudioSetupStateAndEditorTogether)
{
    const auto boardA = patchedBoard ({{"Nimbrel", 0},
                                       {"LFO", 5},
                                       {"Adsr", 7},
                                       {"CVWriter", 9},
                                       {"Gain", 10},
                                       {"Palette", 12},
                                       {"Dispatcher", 17},
                                       {"Regulator", 18},
                                       {"Tessaly", 21},
                                       {"EnvFollower", 24},
                                       {"Sweep", 26},
                                       {"kalMuro", 29}});
    const auto boardB = patchedBoard ({{"kalMuro", 0},
                                       {"Tessaly", 6},
                                       {"Adsr", 9},
                                       {"LFO", 11},
                                       {"CVWriter", 13},
                                       {"CVWriter", 14},
                                       {"Pressure", 21},
                                       {"Charger", 24},
                                       {"Nimbrel", 27},
                                       {"Dispatcher", 32},
                                       {"Regulator", 33},
                                       {"Gain", 35}});

    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    ASSERT_TRUE (factory.getChildFile ("a.pxpat").replaceWithData (boardA.getData(), boardA.getSize()));
    ASSERT_TRUE (factory.getChildFile ("b.pxpat").replaceWithData (boardB.getData(), boardB.getSize()));

    TestPlayHead playHead;
    PlexionAudioProcessor p;
    p.setPlayHead (&playHead);
    p.refreshPresetList();
    ASSERT_EQ (p.getNumPrograms(), 2);
    p.prepareToPlay (48000.0, 128);
    p.setStateInformation (boardA.getData(), (int) boardA.getSize());

    // A thread stuck for two minutes beyond the stress time fails the test.
    const GiveUpTime giveUp (stressSeconds() * 1000.0 + 120000.0);
    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0}, setups {0}, stateRounds {0}, editorRounds {0}, editorsOpened {0};
    // The host's own lock around its audio callback, held by the set-up
    // thread from a release to the next prepare.
    std::mutex device;

    std::thread audio (
        [&]
        {
            juce::Random random (1);
            juce::AudioBuffer<float> memory (4, hostBlockSizes[1]);
            juce::MidiBuffer midi;
            for (int block = 0; goesOn (stop, giveUp); ++block)
            {
                for (int k = 0; k < parametersPerBlock; ++k)
                {
                    const int index = (block * parametersPerBlock + k) % numGenericParameters;
                    p.getHostParameter (index)->setValueNotifyingHost (random.nextFloat());
                }
                const int numSamples = hostBlockSizes[(size_t) block % hostBlockSizes.size()];
                juce::AudioBuffer<float> buffer (memory.getArrayOfWritePointers(), memory.getNumChannels(), numSamples);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                // The transport plays for a dozen blocks and stops for a few.
                playHead.info.setIsPlaying (block % 16 < 12);
                {
                    const std::lock_guard<std::mutex> hostDevice (device);
                    const juce::ScopedLock sl (p.getCallbackLock());
                    p.processBlock (buffer, midi);
                }
                countOne (blocks);
            }
        });

    std::thread setup (
        [&]
        {
            // The editor's timer has a round between two set-ups: a loaded
            // machine cannot keep the message thread out of the locks.
            for (int round = 0;
                 waitForBlocks (blocks, countOf (blocks) + 4, stop, giveUp, &editorRounds, countOf (editorRounds) + 1); ++round)
            {
                const auto& next = hostSetups[(size_t) round % hostSetups.size()];
                if (round % 3 == 2)
                {
                    // Stopped, the host may also give the main buses another
                    // width: the open panels read the units' channel counts.
                    const std::lock_guard<std::mutex> hostDevice (device);
                    p.releaseResources();
                    const auto width = round % 2 == 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                    auto layout = p.getBusesLayout();
                    layout.getChannelSet (true, 0) = width;
                    layout.getChannelSet (false, 0) = width;
                    EXPECT_TRUE (p.setBusesLayout (layout));
                    p.prepareToPlay (next.rate, next.blockSize);
                }
                else
                {
                    p.prepareToPlay (next.rate, next.blockSize);
                }
                countOne (setups);
            }
        });

    std::thread state (
        [&]
        {
            for (int round = 0;
                 waitForBlocks (blocks, countOf (blocks) + 2, stop, giveUp, &editorRounds, countOf (editorRounds) + 1); ++round)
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
                countOne (stateRounds);
            }
        });

    // The editor's side, on the message thread.
    struct EditorSide : juce::Timer
    {
        EditorSide (PlexionAudioProcessor& processor, std::atomic<int>& roundCount, std::atomic<int>& openedCount)
            : p (processor), rounds (roundCount), opened (openedCount)
        {
            startTimer (editorPeriodMs);
        }

        ~EditorSide() override
        {
            stopTimer();
            editor.reset();
        }

        void timerCallback() override
        {
            const int round = countOf (rounds);
            // Open for eight rounds, closed for four.
            if (round % 12 == 0)
            {
                editor.reset (p.createEditor());
                countOne (opened);
            }
            else if (round % 12 == 8)
            {
                editor.reset();
            }

            {
                // As the editor does: the slots read and changed in turn
                // among the board changes, never under the callback lock.
                const PlexionAudioProcessor::BoardChange changing (p);
                const auto gain = getUnitTypeIndex ("Gain");
                if (p.getNodeInSlot (editorSlot) == nullptr && p.getNodeInSlot (editorMoveSlot) == nullptr)
                    p.createNode (gain, editorSlot);
                else if (p.getNodeInSlot (editorSlot) != nullptr)
                    p.moveNode (editorSlot, editorMoveSlot);
                else
                    p.removeNode (editorMoveSlot);
            }
            // The write keys' gestures reach the host after the lock, as the
            // panel's do.
            std::vector<CVWriterNode::Gestures> gestures;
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
                    // The write key: the host's next stop switches it off.
                    if (auto* writer = dynamic_cast<CVWriterNode*> (unit); writer != nullptr && !writer->isWriting())
                        gestures.push_back (writer->setWriting (true));
                }
                for (auto* jack : p.getJacks())
                    EXPECT_TRUE (std::isfinite (jack->getDisplayValue()));
            }
            for (const auto& g : gestures)
                g.tellHost();
            // Then, as the panel does, the units write.
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                for (auto* unit : p.getNodes())
                    if (auto* writer = dynamic_cast<CVWriterNode*> (unit))
                        for (const auto& g : gestures)
                            writer->gesturesTold (g);
            }
            // A knob turned on the message thread.
            p.getHostParameter (random.nextInt (numGenericParameters))->setValueNotifyingHost (random.nextFloat());
            countOne (rounds);
        }

        PlexionAudioProcessor& p;
        std::atomic<int>& rounds;
        std::atomic<int>& opened;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::Random random {2};
    };
    auto editorSide = std::make_unique<EditorSide> (p, editorRounds, editorsOpened);

    // The threads run for the stress time and, on a busy machine, until each
    // has done some rounds (the audio thread a block of every size, the
    // editor opened twice), or until they give up.
    const auto enoughAt = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    const auto everyThreadRan = [&]
    {
        return countOf (blocks) >= (int) hostBlockSizes.size() && countOf (setups) >= 3 && countOf (stateRounds) >= 3 &&
               countOf (editorsOpened) >= 2;
    };
    const bool ran = dispatchUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= enoughAt && everyThreadRan(); },
                                    (int) (giveUp.at - juce::Time::getMillisecondCounterHiRes()));
    editorSide.reset();
    stop = true;
    audio.join();
    setup.join();
    state.join();

    // What each thread did, for the log of a long run.
    std::printf ("blocks %d, set-ups %d, state rounds %d, editor rounds %d, editors opened %d\n", blocks.load(), setups.load(),
                 stateRounds.load(), editorRounds.load(), editorsOpened.load());
    EXPECT_TRUE (ran) << "blocks " << blocks.load() << ", set-ups " << setups.load() << ", state rounds " << stateRounds.load()
                      << ", editor rounds " << editorRounds.load() << ", editors opened " << editorsOpened.load();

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
    p.setPlayHead (nullptr);
}

namespace
{
// What a save holds: its units by kind and slot, and the marker value of the
// last host parameter, which no board here binds.
juce::String wholeBoardOf (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return "unreadable";
    juce::String units;
    if (const auto* nodesXml = xml->getChildByName ("nodes"))
        for (const auto* unit : nodesXml->getChildIterator())
            units << unit->getTagName() << "@" << unit->getStringAttribute ("node_slot") << " ";
    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == juce::String (numGenericParameters - 1))
            units << "marker " << juce::String (param->getDoubleAttribute ("value"), 2);
    return units;
}

juce::MemoryBlock markedBoard (std::initializer_list<std::pair<const char*, int>> units, float marker)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    for (auto [kind, slot] : units)
        placeUnit (p, kind, slot);
    p.getHostParameter (numGenericParameters - 1)->setValueNotifyingHost (marker);
    return saveState (p);
}
} // namespace

// The audio thread asks for programs in bursts (as a VST3 host's program
// parameter arrives with the audio) while a host thread restores two other
// boards and another saves without pause, with the message loop running.
// Every save holds one whole board (units and parameters of the same one),
// and once the bursts end, the board and the current program are the last
// one asked for.
TEST (ThreadStress, ProgramBurstsRestoresAndSavesTogether)
{
    TempDataFolder data;
    const juce::MemoryBlock boards[] = {markedBoard ({{"Gain", 0}}, 0.1f), markedBoard ({{"Nimbrel", 21}, {"LFO", 3}}, 0.2f),
                                        markedBoard ({{"Sweep", 30}}, 0.3f), markedBoard ({{"Tessaly", 10}}, 0.4f),
                                        markedBoard ({{"Adsr", 5}, {"Regulator", 7}}, 0.5f)};
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    // Programs 0 to 2 in name order; boards 3 and 4 are restored.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (
            factory.getChildFile (juce::String (i) + ".pxpat").replaceWithData (boards[i].getData(), boards[i].getSize()));
    juce::StringArray wholeBoards;
    for (const auto& board : boards)
        wholeBoards.add (wholeBoardOf (board));

    PlexionAudioProcessor p;
    p.refreshPresetList();
    ASSERT_EQ (p.getNumPrograms(), 3);
    p.prepareToPlay (48000.0, 64);
    p.setStateInformation (boards[3].getData(), (int) boards[3].getSize());

    const GiveUpTime giveUp (120000.0);
    std::atomic<bool> hostDone {false}, stop {false};
    std::atomic<int> blocks {0}, restores {0}, saves {0}, mixedSaves {0}, lastRequest {-1};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 64);
            juce::Random random (3);
            for (int block = 0; goesOn (stop, giveUp); ++block)
            {
                buffer.clear();
                runBlock (p, buffer);
                countOne (blocks);
                // A burst of three programs every few blocks; the last burst
                // once the host threads are done.
                const bool last = hostDone.load();
                if (block % 5 == 0 || last)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        const int program = random.nextInt (3);
                        p.setCurrentProgram (program);
                        lastRequest = program;
                    }
                    if (last)
                        return;
                }
            }
        });
    std::thread restorer (
        [&]
        {
            for (int round = 0; round < 40 && waitForBlocks (blocks, countOf (blocks) + 3, stop, giveUp); ++round)
            {
                const auto& board = boards[3 + round % 2];
                p.setStateInformation (board.getData(), (int) board.getSize());
                countOne (restores);
            }
        });
    std::thread saver (
        [&]
        {
            // Saves go on until both counts are reached: the restorer may
            // finish first, and the loop below waits for 40 of each.
            while ((countOf (restores) < 40 || countOf (saves) < 40) && goesOn (stop, giveUp))
            {
                const auto saved = wholeBoardOf (saveState (p));
                if (!wholeBoards.contains (saved))
                {
                    countOne (mixedSaves);
                    ADD_FAILURE() << "a save mixed two boards: " << saved;
                }
                countOne (saves);
            }
        });

    const bool ran = dispatchUntil ([&] { return countOf (restores) >= 40 && countOf (saves) >= 40; },
                                    (int) (giveUp.at - juce::Time::getMillisecondCounterHiRes()));
    restorer.join();
    saver.join();
    hostDone = true;
    audio.join();
    stop = true;
    ASSERT_TRUE (ran) << "restores " << restores.load() << ", saves " << saves.load();
    // The message loop delivers the loader's notices meanwhile.
    ASSERT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }));

    std::printf ("blocks %d, restores %d, saves %d\n", blocks.load(), restores.load(), saves.load());
    EXPECT_EQ (mixedSaves.load(), 0);
    EXPECT_EQ (p.getCurrentProgram(), lastRequest.load());
    EXPECT_EQ (wholeBoardOf (saveState (p)), wholeBoards[lastRequest.load()]);
}
