#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "kit/KitTestSupport.h"

#include <atomic>
#include <thread>

#if JUCE_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Board changes build, prepare and free units outside the callback lock: a
// host's audio thread, which takes that lock for every block, keeps running
// while a heavy board is built, and a program change that comes with the audio
// is loaded on another thread.
namespace
{
// The units of a board in host state bytes, by kind and slot.
juce::StringArray unitsOf (PlexionAudioProcessor& p)
{
    juce::StringArray units;
    for (auto* node : p.getNodes())
        if (!node->isPlaceholder())
            units.add (node->getName() + "@" + juce::String (node->getSlot()));
    return units;
}

juce::MemoryBlock boardOf (std::initializer_list<std::pair<const char*, int>> units, double rate = 48000.0)
{
    PlexionAudioProcessor source;
    source.prepareToPlay (rate, 64);
    for (auto [kind, slot] : units)
        placeUnit (source, kind, slot);
    return saveState (source);
}

const std::initializer_list<std::pair<const char*, int>> eightReverbs {{"Nimbrel", 0},  {"Nimbrel", 5},  {"Nimbrel", 10},
                                                                       {"Nimbrel", 15}, {"Nimbrel", 21}, {"Nimbrel", 26},
                                                                       {"Nimbrel", 31}, {"Nimbrel", 36}};

// Runs an operation on a thread of its own, at the lowest priority where the
// system allows it, so that a loaded machine starves the operation before it
// starves the audio thread; the calling thread meanwhile plays the host's
// audio thread, 64-sample blocks under the callback lock. Returns the number
// of blocks completed while the operation was still under way, counting up to
// enough.
int blocksDuringOperation (PlexionAudioProcessor& p, std::function<void()> operation, int enough)
{
    std::atomic<bool> started {false}, finished {false};
    std::thread worker (
        [&]
        {
#if JUCE_LINUX
            setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
#endif
            started = true;
            operation();
            finished = true;
        });

    while (!started.load())
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer (4, 64);
    int blocks = 0;
    while (blocks < enough && !finished.load())
    {
        buffer.clear();
        runBlock (p, buffer);
        if (!finished.load())
            ++blocks;
    }
    worker.join();
    return blocks;
}

struct BoardChangeTest : ::testing::Test
{
    TempDataFolder data;
};
} // namespace

// At 192 kHz, eight reverbs take a third of a gigabyte: restoring them, or
// adding one more, takes long enough for many audio blocks. With the units
// built under the lock the audio thread completes none until the end.
// (Freeing them is too quick to be counted this way on a loaded machine.)
TEST_F (BoardChangeTest, AudioKeepsRunningWhileHeavyUnitsAreBuilt)
{
    const auto reverbs = boardOf (eightReverbs, 192000.0);
    PlexionAudioProcessor p;
    p.prepareToPlay (192000.0, 64);

    constexpr int enough = 10;
    EXPECT_EQ (blocksDuringOperation (
                   p, [&] { p.setStateInformation (reverbs.getData(), (int) reverbs.getSize()); }, enough),
               enough)
        << "blocks completed while eight reverbs were restored";
    ASSERT_EQ (unitsOf (p).size(), 8);

    EXPECT_EQ (blocksDuringOperation (
                   p, [&] { p.createNode (getUnitTypeIndex ("Nimbrel"), 41 - 4); }, enough),
               enough)
        << "blocks completed while a reverb was added to them";
    EXPECT_EQ (unitsOf (p).size(), 9);
}

// A unit built for one rate while the host prepares another is prepared again
// before it joins the board.
TEST_F (BoardChangeTest, UnitsJoinPreparedForTheCurrentRate)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    std::thread editor ([&] { p.createNode (getUnitTypeIndex ("Nimbrel"), 0); });
    p.prepareToPlay (96000.0, 32);
    editor.join();

    auto* unit = p.getNodeInSlot (0);
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getSampleRate(), 96000.0);
    EXPECT_EQ (unit->getBlockSize(), 32);
}

// An edit aimed at the board the editor showed is dropped when the slots
// changed since; one aimed at the current board lands.
TEST_F (BoardChangeTest, EditsAimedAtAnOlderBoardAreDropped)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    placeUnit (p, "Gain", 0);
    const int shown = p.getBoardSerial();

    const auto other = boardOf ({{"LFO", 3}});
    p.setStateInformation (other.getData(), (int) other.getSize());
    const auto restored = unitsOf (p);

    EXPECT_FALSE (p.createNode (getUnitTypeIndex ("Gain"), 10, shown));
    EXPECT_FALSE (p.moveNode (3, 12, shown));
    EXPECT_FALSE (p.removeNode (3, shown));
    EXPECT_EQ (unitsOf (p), restored);

    EXPECT_TRUE (p.moveNode (3, 12, p.getBoardSerial()));
    EXPECT_TRUE (p.createNode (getUnitTypeIndex ("Gain"), 0, p.getBoardSerial()));
    EXPECT_TRUE (p.removeNode (12, p.getBoardSerial()));
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Gain@0"));
}

namespace
{
struct ProgramFixture : BoardChangeTest
{
    void SetUp() override
    {
        const auto factory = presetsFolder().getChildFile ("Factory");
        factory.createDirectory();
        const auto a = boardOf ({{"Gain", 0}});
        const auto b = boardOf ({{"Nimbrel", 21}, {"LFO", 3}});
        ASSERT_TRUE (factory.getChildFile ("a.pxpat").replaceWithData (a.getData(), a.getSize()));
        ASSERT_TRUE (factory.getChildFile ("b.pxpat").replaceWithData (b.getData(), b.getSize()));
        p.refreshPresetList();
        p.prepareToPlay (48000.0, 64);
    }

    // A host's audio thread: it has processed blocks before, then changes the
    // program as a VST3 host's program parameter does, inside its callback,
    // once the test lets it (after whatever the test does first).
    struct AudioThread
    {
        AudioThread (PlexionAudioProcessor& p, int index)
            : thread (
                  [this, &p, index]
                  {
                      runSilentBlocks (p, 2, 64);
                      ready = true;
                      while (!go.load())
                          std::this_thread::yield();
                      const RealtimeGuard guard;
                      p.setCurrentProgram (index);
                      heapCalls = guard.heapCalls();
                      lockCalls = guard.lockCalls();
                  })
        {
            while (!ready.load())
                std::this_thread::yield();
        }
        void changeProgram()
        {
            go = true;
            thread.join();
        }

        std::atomic<bool> ready {false}, go {false};
        long heapCalls = -1, lockCalls = -1;
        std::thread thread;
    };

    PlexionAudioProcessor p;
};
} // namespace

TEST_F (ProgramFixture, ProgramChangeOnTheAudioThreadIsLoadedElsewhere)
{
    AudioThread audio (p, 1);
    audio.changeProgram();
    if (RealtimeGuard::counts)
    {
        EXPECT_EQ (audio.heapCalls, 0);
        EXPECT_EQ (audio.lockCalls, 0);
    }
    EXPECT_EQ (p.getCurrentProgram(), 1) << "the index is current at once";

    ASSERT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }));
    EXPECT_EQ (unitsOf (p), juce::StringArray ({"LFO@3", "Nimbrel@21"}));

    // The host's own threads load at once, as before.
    p.setCurrentProgram (0);
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Gain@0"));
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

// A restore that comes after the program change wins, whenever the loader
// gets to the program: the loader drops a board older than the restore.
TEST_F (ProgramFixture, LaterRestoreWinsOverProgramStillLoading)
{
    const auto restored = boardOf ({{"Sweep", 30}});
    AudioThread audio (p, 1);
    {
        // The loader cannot swap before the restore: it waits for this lock.
        const juce::ScopedLock sl (p.getCallbackLock());
        audio.changeProgram();
        p.setStateInformation (restored.getData(), (int) restored.getSize());
    }
    ASSERT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }));
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Sweep@30"));
}
