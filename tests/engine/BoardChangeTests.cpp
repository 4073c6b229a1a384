#include <gtest/gtest.h>

#include "BoardChangePauses.h"
#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "kit/KitTestSupport.h"
#include "units/audio/GainNode.h"
#include "units/modulation/CVWriterNode.h"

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

// Marks the thread that calls `lower` as the one a loaded machine starves
// first: the lowest priority where the system allows it, so that the audio
// thread gets its blocks while the thread works. Once those blocks are
// counted, `raise` gives the thread its priority back (again where the system
// allows it), so a machine busy with other work does not starve the rest of
// it for minutes.
struct LowPriority
{
    void lower()
    {
#if JUCE_LINUX
        id = (int) syscall (SYS_gettid);
        setpriority (PRIO_PROCESS, (id_t) id.load(), 19);
#endif
    }

    void raise() const
    {
#if JUCE_LINUX
        if (const int thread = id.load(); thread != 0)
            setpriority (PRIO_PROCESS, (id_t) thread, 0);
#endif
    }

    std::atomic<int> id {0};
};

// Runs an operation on a thread of its own, at the lowest priority where the
// system allows it, so that a loaded machine starves the operation before it
// starves the audio thread; the calling thread meanwhile plays the host's
// audio thread, 64-sample blocks under the callback lock. Returns the number
// of blocks completed while the operation was still under way, counting up to
// enough.
int blocksDuringOperation (PlexionAudioProcessor& p, std::function<void()> operation, int enough)
{
    std::atomic<bool> started {false}, finished {false};
    LowPriority priority;
    std::thread worker (
        [&]
        {
            priority.lower();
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
    if (!finished.load())
        priority.raise();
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
// Host state bytes of a board, with "master_bypass" set or not.
juce::MemoryBlock boardOf (std::initializer_list<std::pair<const char*, int>> units, bool bypassed)
{
    PlexionAudioProcessor source;
    source.prepareToPlay (48000.0, 64);
    for (auto [kind, slot] : units)
        placeUnit (source, kind, slot);
    source.getHostParameter (masterBypassIndex)->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    return saveState (source);
}

// What a save holds: its units by kind and slot, and whether it is bypassed.
// A save that mixes two boards shows one board's units with the other's
// parameters.
juce::String boardIn (const juce::MemoryBlock& state)
{
    PlexionAudioProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    return unitsOf (reader).joinIntoString (" ") + (reader.getHostParameter (masterBypassIndex)->get() > 0.5f ? " bypassed" : "");
}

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

    // Changes the program on a thread of the given role, counting the heap
    // and lock calls of the change itself, then saves on that same thread.
    struct Change
    {
        long heapCalls = -1, lockCalls = -1;
        juce::String saved;
    };
    Change changeProgramOn (int index, std::function<void()> before)
    {
        Change change;
        std::thread thread (
            [&]
            {
                before();
                {
                    const RealtimeGuard guard;
                    p.setCurrentProgram (index);
                    change.heapCalls = guard.heapCalls();
                    change.lockCalls = guard.lockCalls();
                }
                change.saved = boardIn (saveState (p));
            });
        thread.join();
        return change;
    }

    PlexionAudioProcessor p;
};
} // namespace

// Every program change only posts its request, whichever thread asks: the
// audio thread, one more thread of a host's pool, a thread that took over an
// ended audio thread's id, the host's main thread. Nothing there waits for a
// file or a board; a save after the change, on any thread, holds the board
// the program names.
TEST_F (ProgramFixture, ProgramChangesFromAnyThreadOnlyPostAndSavesHoldTheirBoard)
{
    const juce::String boardA = "Gain@0", boardB = "LFO@3 Nimbrel@21";
    // Five threads of a pool take turns at processing, then end; the system
    // hands their ids to the threads made after them.
    for (int i = 0; i < 5; ++i)
        std::thread ([&] { runSilentBlocks (p, 2, 64); }).join();

    struct Case
    {
        const char* thread;
        bool processesFirst;
        int program;
    };
    for (const auto& c : {Case {"a sixth thread of the pool", true, 1}, Case {"a thread after an ended one", false, 0},
                          Case {"an audio thread again", true, 1}})
    {
        const auto change = changeProgramOn (c.program,
                                             [&]
                                             {
                                                 if (c.processesFirst)
                                                     runSilentBlocks (p, 2, 64);
                                             });
        if (RealtimeGuard::counts)
        {
            EXPECT_EQ (change.heapCalls, 0) << c.thread;
            EXPECT_EQ (change.lockCalls, 0) << c.thread;
        }
        EXPECT_EQ (p.getCurrentProgram(), c.program) << c.thread;
        EXPECT_EQ (change.saved, c.program == 0 ? boardA : boardB) << c.thread;
    }

    // The host's main thread: the call returns before the board is built.
    p.setCurrentProgram (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (boardIn (saveState (p)), boardA);
}

// A program asked for while another one is being installed lands after it:
// the board and the current program agree once the loader is idle.
TEST_F (ProgramFixture, ProgramAskedForWhileAnotherInstallsLands)
{
    PauseInFirstHold pause;
    p.setLockHoldObserver (&pause);
    p.setCurrentProgram (1);
    ASSERT_TRUE (pause.waitForArrival (1)) << "the first program's install holds the lock";

    std::thread audio ([&] { p.setCurrentProgram (0); });
    audio.join();
    pause.released = true;

    ASSERT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }));
    p.setLockHoldObserver (nullptr);
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Gain@0"));
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

// A host restore drops a program asked for before it and not loaded yet (a
// host that selects a program when it makes the plug-in, then restores its
// project, gets the project); a program asked for after the restore lands
// after it; the index follows the board.
TEST_F (ProgramFixture, RestoreDropsEarlierProgramRequestsOnly)
{
    const auto restored = boardOf ({{"Sweep", 30}});
    {
        // The loader cannot take the request before the restore: the
        // restore's board change comes first.
        const PlexionAudioProcessor::BoardChange changing (p);
        p.setCurrentProgram (1);
        p.setStateInformation (restored.getData(), (int) restored.getSize());
    }
    p.finishProgramChanges();
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Sweep@30"));
    EXPECT_EQ (p.getCurrentProgram(), 0) << "the dropped program is not current";

    PauseBeforeSwap pause;
    p.setRestoreObserver (&pause);
    Background restore ([&] { p.setStateInformation (restored.getData(), (int) restored.getSize()); });
    ASSERT_TRUE (pause.waitForArrival (1));
    p.setCurrentProgram (1);
    pause.released = true;
    restore.join();
    p.setRestoreObserver (nullptr);
    p.finishProgramChanges();
    EXPECT_EQ (unitsOf (p), juce::StringArray ({"LFO@3", "Nimbrel@21"}));
    EXPECT_EQ (p.getCurrentProgram(), 1);
}

// A program asked for while another program's board is still being built is
// the next board swapped in: on the loader's thread the load under way gives
// way to it, so the newest program is heard after its own load alone, not
// after the load under way and then its own. It gives way while its units are
// built (it builds no more of them) and while they are prepared, and what it
// built is freed once the board change has let go of its lock. A save loads
// the program it took to the end, and the newer one follows. Program 2 is
// "LFO@3 CVWriter@5 Nimbrel@21", built in slot order.
TEST_F (ProgramFixture, AProgramStillBeingBuiltGivesWayToANewerOneOnTheLoadersThread)
{
    const auto c = boardOf ({{"LFO", 3}, {"CVWriter", 5}, {"Nimbrel", 21}});
    ASSERT_TRUE (presetsFolder().getChildFile ("Factory/c.pxpat").replaceWithData (c.getData(), c.getSize()));
    p.refreshPresetList();

    // Freed with the CVWriter: it notes whether the board change lock was
    // held then.
    struct Probe
    {
        Probe (PlexionAudioProcessor& p, std::atomic<int>& n) : processor (p), freedUnderTheLock (n) {}
        PlexionAudioProcessor& processor;
        std::atomic<int>& freedUnderTheLock;
        ~Probe()
        {
            if (processor.getBoardChangeLock().isHeldByCurrentThread())
                ++freedUnderTheLock;
        }
    };
    struct AskForAnother : PlexionAudioProcessor::RestoreObserver
    {
        AskForAnother (PlexionAudioProcessor& processor, int askAt) : p (processor), askAtUnitBuilt (askAt) {}
        void unitBuilt (NodeBase& unit) override
        {
            if (auto* writer = dynamic_cast<CVWriterNode*> (&unit))
                writer->onWriteStopped = [probe = std::make_shared<Probe> (p, freedUnderTheLock)] {};
            if (++built == askAtUnitBuilt)
                p.setCurrentProgram (0);
        }
        void beforeUnitPrepared() override
        {
            if (++prepared == 1 && askAtUnitBuilt == 0)
                p.setCurrentProgram (0);
        }
        void beforeBoardSwap() override { ++swaps; }
        PlexionAudioProcessor& p;
        const int askAtUnitBuilt;
        std::atomic<int> built {0}, prepared {0}, swaps {0}, freedUnderTheLock {0};
    };
    struct Case
    {
        const char* when;
        bool bySave;
        int askAtUnitBuilt; // 0: at the first unit prepared
        juce::String savedBoard;
        int swaps, unitsBuilt, unitsPrepared;
    };
    const Case cases[] = {
        // The loader's load of c gives way: only a's board is swapped in.
        {"the loader's thread, as the second unit is built", false, 2, "Gain@0", 1, 2 + 1, 0 + 1},
        {"the loader's thread, as the first unit is prepared", false, 0, "Gain@0", 1, 3 + 1, 1 + 1},
        // The save loads c, holds it, and the loader then loads a.
        {"a save, as the second unit is built", true, 2, "LFO@3 CVWriter@5 Nimbrel@21", 2, 3 + 1, 3 + 1},
        {"a save, as the first unit is prepared", true, 0, "LFO@3 CVWriter@5 Nimbrel@21", 2, 3 + 1, 3 + 1},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.when);
        const auto empty = boardOf ({}, 48000.0);
        p.setStateInformation (empty.getData(), (int) empty.getSize());
        AskForAnother ask (p, k.askAtUnitBuilt);
        p.setRestoreObserver (&ask);
        juce::String saved;
        if (k.bySave)
        {
            // The loader cannot take the request before the save does: the
            // save's board change comes first.
            const PlexionAudioProcessor::BoardChange changing (p);
            p.setCurrentProgram (2);
            saved = boardIn (saveState (p));
        }
        else
        {
            p.setCurrentProgram (2);
        }
        ASSERT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }));
        p.setRestoreObserver (nullptr);
        if (k.bySave)
        {
            EXPECT_EQ (saved, k.savedBoard);
        }
        EXPECT_EQ (ask.swaps.load(), k.swaps) << "boards swapped in";
        // Program a's one unit counted too.
        EXPECT_EQ (ask.built.load(), k.unitsBuilt) << "units built";
        EXPECT_EQ (ask.prepared.load(), k.unitsPrepared) << "units prepared";
        EXPECT_EQ (ask.freedUnderTheLock.load(), 0) << "a unit the load built was freed under the board change lock";
        EXPECT_EQ (unitsOf (p), juce::StringArray ("Gain@0"));
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
}

// A host closes the plug-in while the loader's thread loads a program: the
// destruction stops the loader, and the load gives way at its next unit
// instead of building and preparing the rest of the board first, so the host
// (whose user interface waits meanwhile) waits for one unit at most. The
// load is held at a unit until the loader's thread has been asked to stop;
// no unit is built or prepared after that.
TEST_F (ProgramFixture, DestroyingTheProcessorStopsAProgramLoadAtItsNextUnit)
{
    const auto c = boardOf ({{"LFO", 0}, {"Gain", 2}, {"LFO", 4}, {"Gain", 6}, {"Sweep", 8}});
    ASSERT_TRUE (presetsFolder().getChildFile ("Factory/c.pxpat").replaceWithData (c.getData(), c.getSize()));

    // Holds the loader's thread at one point of the load until its thread is
    // asked to stop, then counts what the load does after.
    struct HoldUntilStopped : PlexionAudioProcessor::RestoreObserver
    {
        explicit HoldUntilStopped (int unitBuiltToHoldAt) : holdAtUnitBuilt (unitBuiltToHoldAt) {}
        void unitBuilt (NodeBase&) override
        {
            ++(stopAsked ? builtAfterStop : built);
            if (built.load() == holdAtUnitBuilt && !stopAsked)
                holdUntilStopAsked();
        }
        void beforeUnitPrepared() override
        {
            if (stopAsked)
                ++preparedAfterStop;
            else if (++prepared == 1 && holdAtUnitBuilt == 0)
                holdUntilStopAsked();
        }
        void beforeBoardSwap() override { swapped = true; }
        void holdUntilStopAsked()
        {
            held = true;
            // (The limit only ends a wait that failed: the test then fails.)
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (!juce::Thread::currentThreadShouldExit() && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            stopAsked = true;
        }
        const int holdAtUnitBuilt;
        std::atomic<int> built {0}, prepared {0}, builtAfterStop {0}, preparedAfterStop {0};
        std::atomic<bool> held {false}, stopAsked {false}, swapped {false};
    };
    struct Case
    {
        const char* where;
        int holdAtUnitBuilt; // 0: before the first unit is prepared
    };
    for (const auto& k : {Case {"as the second unit is built", 2}, Case {"before the first unit is prepared", 0}})
    {
        SCOPED_TRACE (k.where);
        HoldUntilStopped hold (k.holdAtUnitBuilt);
        auto q = std::make_unique<PlexionAudioProcessor>();
        q->refreshPresetList();
        q->prepareToPlay (48000.0, 64);
        q->setRestoreObserver (&hold);
        q->setCurrentProgram (2);
        ASSERT_TRUE (dispatchUntil ([&] { return hold.held.load(); })) << "the load was never held";
        q.reset();

        EXPECT_TRUE (hold.stopAsked.load());
        EXPECT_EQ (hold.builtAfterStop.load(), 0) << "units built after the loader was asked to stop";
        EXPECT_EQ (hold.preparedAfterStop.load(), 0) << "units prepared after the loader was asked to stop";
        EXPECT_FALSE (hold.swapped.load()) << "the board was installed while the processor went";
    }
}

// JUCE's VST3 controller keeps only the values a host set on it: the values
// the plug-in tells off the message thread go to the host as output parameter
// changes of the next block and never reach it. Its wrapper turns a display
// notice that says the program changed into a request that the host read
// every value back from that controller (kParamValuesChanged) whenever the
// controller's program is not the current one, as after the board's menu
// loads a program; Ardour's VST3 host then hands each value that differs to
// the processor as a change of its own, an earlier program's values over the
// board's. So every notice of a board change says only that the parameter
// display changed.
TEST_F (ProgramFixture, NoNoticeOfABoardChangeAsksAVst3HostToReadEveryValueBack)
{
    struct Notices : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            ++heard;
            if (details.programChanged || details.latencyChanged || details.nonParameterStateChanged ||
                !details.parameterInfoChanged)
                ++otherThanTheDisplay;
        }
        std::atomic<int> heard {0}, otherThanTheDisplay {0};
    } notices;
    p.addListener (&notices);
    const auto factory = presetsFolder().getChildFile ("Factory");
    const auto restored = boardOf ({{"Sweep", 30}});
    struct Case
    {
        const char* change;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a program change", [&] { p.setCurrentProgram (1); }},
        {"the board menu's program", [&] { EXPECT_TRUE (p.loadPatchPreset (factory.getChildFile ("a.pxpat"), true).wasOk()); }},
        {"a host restore", [&] { p.setStateInformation (restored.getData(), (int) restored.getSize()); }},
        {"a unit placed", [&] { placeUnit (p, "LFO", 10); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        const int before = notices.heard.load();
        c.make();
        EXPECT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending() && notices.heard.load() > before; }));
    }
    p.removeListener (&notices);
    EXPECT_EQ (notices.otherThanTheDisplay.load(), 0);
}

// Two restores that overlap in time take turns: a save taken meanwhile holds
// one whole board, never one board's units with the other's parameters.
TEST_F (BoardChangeTest, SavesDuringOverlappingRestoresHoldWholeBoards)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto start = boardOf ({{"Gain", 0}}, false);
    const auto first = boardOf ({{"Sweep", 30}}, true);
    const auto second = boardOf ({{"LFO", 3}}, false);
    p.setStateInformation (start.getData(), (int) start.getSize());
    const juce::StringArray wholeBoards {"Gain@0", "Sweep@30 bypassed", "LFO@3"};

    PauseBeforeSwap pause;
    pause.pausedArrivals = 2;
    p.setRestoreObserver (&pause);
    Background restoreFirst ([&] { p.setStateInformation (first.getData(), (int) first.getSize()); });
    ASSERT_TRUE (pause.waitForArrival (1));
    Background restoreSecond ([&] { p.setStateInformation (second.getData(), (int) second.getSize()); });
    juce::MemoryBlock savedMeanwhile;
    Background save ([&] { savedMeanwhile = saveState (p); });
    // Where restores may overlap, the second reaches its swap and the save
    // completes while the first is paused; here both wait for the first.
    dispatchUntil ([&] { return pause.reached.load() >= 2 && save.finished.load(); }, 500);

    pause.released = true;
    restoreFirst.join();
    restoreSecond.join();
    save.join();
    p.setRestoreObserver (nullptr);

    EXPECT_TRUE (wholeBoards.contains (boardIn (savedMeanwhile))) << boardIn (savedMeanwhile);
    EXPECT_EQ (boardIn (saveState (p)), "LFO@3") << "the later restore is installed last";
}

// Between a restore's two holds the board it replaces keeps its own values,
// even when the host prepares meanwhile, and an edit aimed at it is dropped.
TEST_F (BoardChangeTest, ReplacedBoardKeepsItsValuesAndTakesNoEditsUntilTheSwap)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto* gain = placeUnit (p, "Gain", 0);
    ASSERT_NE (gain, nullptr);
    setUnitParameter (*gain, GainNode::gain, 1.5f);
    const float before = gain->getParameterValue (GainNode::gain);
    ASSERT_NEAR (before, 1.5f, 1.0e-5f);
    const int shown = p.getBoardSerial();

    // The new board has no parameters, so its state's host parameters are
    // all 0: bound to the old Gain they would silence it.
    const auto next = boardOf ({{"Dispatcher", 30}});
    PauseBeforeSwap pause;
    p.setRestoreObserver (&pause);
    Background restore ([&] { p.setStateInformation (next.getData(), (int) next.getSize()); });
    ASSERT_TRUE (pause.waitForArrival (1));

    p.prepareToPlay (96000.0, 32);
    runSilentBlocks (p, 1, 32);
    EXPECT_FLOAT_EQ (gain->getParameterValue (GainNode::gain), before) << "the replaced Gain took the new state's value";

    std::atomic<bool> placed {true};
    Background edit ([&] { placed = p.createNode (getUnitTypeIndex ("LFO"), 10, shown); });
    dispatchUntil ([&] { return edit.finished.load(); }, 500);
    pause.released = true;
    restore.join();
    edit.join();
    p.setRestoreObserver (nullptr);

    EXPECT_FALSE (placed.load()) << "an edit aimed at the replaced board landed";
    EXPECT_EQ (unitsOf (p), juce::StringArray ("Dispatcher@30"));
    EXPECT_EQ (p.getNodeInSlot (30)->getSampleRate(), 96000.0);
}

// A board changed on another thread is announced to the editor on the
// message thread. The host hears of a host restore on the restoring thread,
// before the call returns; of a program load (which the host did not make
// itself) on the message thread.
TEST_F (ProgramFixture, NoticesOfAChangeArriveOnTheirThreads)
{
    struct Notices : PlexionAudioProcessor::Listener, juce::AudioProcessorListener
    {
        void nodesAboutToChange() override {}
        void nodesChanged() override
        {
            ++editor;
            if (!juce::MessageManager::existsAndIsCurrentThread())
                ++editorElsewhere;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (!details.parameterInfoChanged)
                return;
            ++host;
            if (juce::MessageManager::existsAndIsCurrentThread())
                ++hostOnTheMessageThread;
        }
        std::atomic<int> editor {0}, editorElsewhere {0}, host {0}, hostOnTheMessageThread {0};
    } notices;
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.setListener (&notices);
    }
    p.addListener (&notices);

    const auto restored = boardOf ({{"Sweep", 30}});
    std::thread restorer ([&] { p.setStateInformation (restored.getData(), (int) restored.getSize()); });
    restorer.join();
    EXPECT_EQ (notices.host.load(), 1) << "the host heard of the restore before it returned";
    EXPECT_EQ (notices.hostOnTheMessageThread.load(), 0);
    ASSERT_TRUE (dispatchUntil ([&] { return notices.editor.load() >= 1; }));

    p.setCurrentProgram (1);
    ASSERT_TRUE (
        dispatchUntil ([&] { return notices.host.load() >= 2 && notices.editor.load() >= 2 && !p.isProgramChangePending(); }));
    EXPECT_EQ (notices.hostOnTheMessageThread.load(), 1);

    p.removeListener (&notices);
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.setListener (nullptr);
    }
    EXPECT_EQ (notices.editorElsewhere.load(), 0);
}

// A save waits for the change under way, not for changes still waiting for
// their turn, and those go on in the order they were asked for. (With a lock
// that serves whoever comes, a stream of changes from a few threads kept a
// save out for seconds.)
TEST_F (BoardChangeTest, ASaveWaitsOnlyForTheChangeUnderWay)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto first = boardOf ({{"Sweep", 30}});
    const auto second = boardOf ({{"LFO", 3}});
    const auto third = boardOf ({{"Gain", 7}});

    // The first restore is paused between its holds; two more line up behind
    // it, then the save.
    PauseBeforeSwap pause;
    p.setRestoreObserver (&pause);
    Background restoreFirst ([&] { p.setStateInformation (first.getData(), (int) first.getSize()); });
    ASSERT_TRUE (pause.waitForArrival (1));
    Background restoreSecond ([&] { p.setStateInformation (second.getData(), (int) second.getSize()); });
    ASSERT_TRUE (dispatchUntil ([&] { return p.getBoardChangeLock().getNumWaiting() == 1; }));
    Background restoreThird ([&] { p.setStateInformation (third.getData(), (int) third.getSize()); });
    ASSERT_TRUE (dispatchUntil ([&] { return p.getBoardChangeLock().getNumWaiting() == 2; }));
    juce::MemoryBlock saved;
    Background save ([&] { saved = saveState (p); });
    ASSERT_TRUE (dispatchUntil ([&] { return p.getBoardChangeLock().getNumWaiting() == 3; }));

    // Once the first is through, the save comes next.
    pause.released = true;
    EXPECT_TRUE (dispatchUntil ([&] { return save.finished.load(); }, 60000));
    save.join();
    EXPECT_EQ (boardIn (saved), "Sweep@30") << "the save waited for changes asked for before it that had not begun";

    restoreFirst.join();
    restoreSecond.join();
    restoreThird.join();
    p.setRestoreObserver (nullptr);
    EXPECT_EQ (boardIn (saveState (p)), "Gain@7") << "the changes went in the order asked";
}

// A host that prepares again with another rate while a restore builds its
// board: the new units are prepared again for that rate outside the lock, so
// the audio keeps running while eight reverbs are rebuilt at 192 kHz, and the
// board lands prepared for the rate the host asked for last.
TEST_F (BoardChangeTest, HostPreparingDuringARestoreDoesNotStopTheAudio)
{
    const auto reverbs = boardOf (eightReverbs, 48000.0);
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);

    // The board is built at full priority; the restore thread yields to the
    // audio from the host's prepare on, while the units are prepared again.
    struct PrepareBeforeSwap : PlexionAudioProcessor::RestoreObserver
    {
        explicit PrepareBeforeSwap (PlexionAudioProcessor& processor) : p (processor) {}
        void beforeBoardSwap() override
        {
            priority.lower();
            p.prepareToPlay (192000.0, 64);
            prepared = true;
        }
        PlexionAudioProcessor& p;
        LowPriority priority;
        std::atomic<bool> prepared {false};
    } host (p);
    p.setRestoreObserver (&host);

    std::atomic<bool> finished {false};
    std::thread restore (
        [&]
        {
            p.setStateInformation (reverbs.getData(), (int) reverbs.getSize());
            finished = true;
        });

    // The audio thread's blocks once the host has prepared again, until the
    // board is in (or enough of them).
    constexpr int enough = 10;
    juce::AudioBuffer<float> buffer (4, 64);
    int blocks = 0;
    while (blocks < enough && !finished.load())
    {
        buffer.clear();
        const bool afterPrepare = host.prepared.load();
        runBlock (p, buffer);
        if (afterPrepare && !finished.load())
            ++blocks;
    }
    if (!finished.load())
        host.priority.raise();
    restore.join();
    p.setRestoreObserver (nullptr);

    EXPECT_EQ (blocks, enough) << "blocks completed while the reverbs were prepared again";
    ASSERT_EQ (unitsOf (p).size(), 8);
    for (auto* unit : p.getNodes())
        if (!unit->isPlaceholder())
        {
            EXPECT_EQ (unit->getSampleRate(), 192000.0);
        }
}

// A unit is freed only after its change has let go of the board change lock
// (and so of the callback lock inside it): a unit's destructor may wait for a
// timer of its own that is inside a host call, and the host may hold a lock of
// its own while it waits for the board. Whatever change frees it.
TEST (BoardChange, NoUnitIsFreedWhileTheLockIsHeld)
{
    const TempDataFolder data;
    PlexionAudioProcessor source;
    const auto empty = saveState (source);
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", empty}}));

    struct Case
    {
        const char* what;
        std::function<void (PlexionAudioProcessor&)> change;
    };
    const Case cases[] = {
        {"a removal", [] (PlexionAudioProcessor& p) { p.removeNode (4); }},
        {"a restore", [&] (PlexionAudioProcessor& p) { p.setStateInformation (empty.getData(), (int) empty.getSize()); }},
        {"a program load",
         [] (PlexionAudioProcessor& p)
         {
             p.setCurrentProgram (0);
             p.finishProgramChanges();
         }},
        {"a patch preset", [&] (PlexionAudioProcessor& p)
         { ASSERT_TRUE (p.loadPatchPreset (presetsFolder().getChildFile ("Factory/a.pxpat"), false).wasOk()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlexionAudioProcessor p;
        p.refreshPresetList();
        p.prepareToPlay (48000.0, 64);
        auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", 4));
        ASSERT_NE (writer, nullptr);

        // Freed with the unit: it notes whether the lock was held then.
        struct Probe
        {
            Probe (PlexionAudioProcessor& p, std::atomic<int>& f, std::atomic<int>& u)
                : processor (p), freed (f), underTheLock (u)
            {
            }
            PlexionAudioProcessor& processor;
            std::atomic<int>& freed;
            std::atomic<int>& underTheLock;
            ~Probe()
            {
                ++freed;
                if (processor.getBoardChangeLock().isHeldByCurrentThread())
                    ++underTheLock;
            }
        };
        std::atomic<int> freed {0}, underTheLock {0};
        writer->onWriteStopped = [probe = std::make_shared<Probe> (p, freed, underTheLock)] {};

        c.change (p);
        EXPECT_EQ (p.getNodeInSlot (4), nullptr);
        EXPECT_EQ (freed.load(), 1);
        EXPECT_EQ (underTheLock.load(), 0);
    }
}
