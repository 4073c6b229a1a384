#include <gtest/gtest.h>

#include "BoardChangePauses.h"
#include "TestSupport.h"
#include "TryLockUntil.h"
#include "kit/KitTestSupport.h"
#include "units/audio/GainNode.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// A host hears of the values a board change set only after the change has let
// go of its locks. Some hosts take a lock of their own in their parameter
// callback and hold that same lock while they ask for a save or process a
// block: a plug-in that called them back while holding its own lock would
// wait for the host while the host waits for the plug-in.
namespace
{
// A host as a format wrapper registers it: its lock is taken in every
// callback. A callback that cannot have the lock while the host's thread
// waits for the plug-in (the process is stuck, see StuckHostLock) gives up
// and says so, instead of hanging the test.
struct LockingHost : juce::AudioProcessorListener
{
    LockingHost()
    {
        for (auto& v : heard)
            v = -1.0f;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (!enterFromCallback())
            return;
        if (juce::isPositiveAndBelow (index, (int) heard.size()))
            heard[(size_t) index] = value;
        lock.exit();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (enterFromCallback())
            lock.exit();
    }

    bool enterFromCallback()
    {
        // Once it gave up, the callbacks of the same call wait no more.
        if (calledWhileWaitedFor.load())
            return false;
        if (lock.enter())
            return true;
        calledWhileWaitedFor = true;
        return false;
    }

    StuckHostLock lock;
    std::atomic<bool> calledWhileWaitedFor {false};
    std::array<std::atomic<float>, masterBypassIndex + 1> heard;
};

// Whether another thread holds the lock (ours are re-entrant: a thread that
// holds none of them asks).
template <typename Lock> bool heldElsewhere (Lock& lock)
{
    if (!lock.tryEnter())
        return true;
    lock.exit();
    return false;
}

// Runs a board change on a thread of its own and marks it over when it
// returns.
std::thread changeOnItsOwnThread (std::function<void()> change, std::atomic<bool>& over)
{
    return std::thread (
        [change = std::move (change), &over]
        {
            change();
            over = true;
        });
}

// Runs the message loop until the board change (a program load: once its
// board is installed) and the host's call are over.
bool runUntilOver (PlexionAudioProcessor& p, bool programLoad, std::atomic<bool>& changeOver, const std::atomic<bool>& hostDone)
{
    return dispatchUntil (
        [&]
        {
            if (programLoad && !p.isProgramChangePending())
                changeOver = true;
            return changeOver.load() && hostDone.load();
        },
        60000);
}

// A board with a Gain at a set level and an LFO, as state bytes.
juce::MemoryBlock gainAndLfo()
{
    PlexionAudioProcessor source;
    source.prepareToPlay (48000.0, 64);
    setUnitParameter (*placeUnit (source, "Gain", 0), GainNode::gain, 1.5f);
    placeUnit (source, "LFO", 3);
    return saveState (source);
}

// Signals when a restore is about to swap its board in.
struct SwapSignal : PlexionAudioProcessor::RestoreObserver
{
    void beforeBoardSwap() override { reached = true; }
    std::atomic<bool> reached {false};
};
} // namespace

TEST (HostNotices, ReachTheHostOnlyAfterTheBoardChangeLetGoOfItsLocks)
{
    const TempDataFolder data;
    const auto board = gainAndLfo();
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", board}, {"b.pxpat", board}}));

    enum class Change
    {
        restoreOnAnotherThread,
        restoreOnTheMessageThread,
        programLoad,
        restoreOfTheSameBoard
    };
    enum class HostCall
    {
        save,
        block
    };
    struct Case
    {
        const char* name;
        Change change;
        HostCall call;
    };
    for (const auto& c :
         {Case {"a save while a restore runs on another thread", Change::restoreOnAnotherThread, HostCall::save},
          Case {"a save while the host restores on its message thread", Change::restoreOnTheMessageThread, HostCall::save},
          Case {"a save while a program loads", Change::programLoad, HostCall::save},
          Case {"a block while the same board is restored again (only the binding sets values)", Change::restoreOfTheSameBoard,
                HostCall::block}})
    {
        SCOPED_TRACE (c.name);
        PlexionAudioProcessor p;
        p.refreshPresetList();
        p.prepareToPlay (48000.0, 64);
        if (c.change == Change::restoreOfTheSameBoard)
        {
            p.setStateInformation (board.getData(), (int) board.getSize());
            // The notices of this first restore, with no host listening yet.
            dispatchFor (10);
        }
        SwapSignal swap;
        p.setRestoreObserver (&swap);
        LockingHost host;
        p.addListener (&host);

        // The host's thread takes its lock, waits until the change holds the
        // lock the host call needs (or is past it), then makes the call under
        // its own lock.
        std::atomic<bool> hostHoldsItsLock {false}, changeOver {false}, hostDone {false};
        const int serialBefore = p.getBoardSerial();
        std::thread hostThread (
            [&]
            {
                const StuckHostLock::Hold hostLock (host.lock);
                hostHoldsItsLock = true;
                if (c.call == HostCall::save)
                {
                    // (Past the swap, the change may be sending its notices:
                    // the save comes now.)
                    while (!swap.reached.load() && !heldElsewhere (p.getBoardChangeLock()))
                        std::this_thread::yield();
                    juce::MemoryBlock saved;
                    p.getStateInformation (saved);
                }
                else
                {
                    // The swap's hold, where the units are bound, or past it
                    // (a restore on another thread then tells the host on its
                    // own thread, waiting for this lock).
                    while (!changeOver.load() && !(swap.reached.load() && heldElsewhere (p.getCallbackLock())) &&
                           p.getBoardSerial() == serialBefore)
                        std::this_thread::yield();
                    runSilentBlocks (p, 1, 64);
                }
                hostDone = true;
            });
        while (!hostHoldsItsLock.load())
            std::this_thread::yield();

        std::thread changeThread;
        switch (c.change)
        {
            case Change::restoreOnAnotherThread:
            case Change::restoreOfTheSameBoard:
                changeThread =
                    changeOnItsOwnThread ([&] { p.setStateInformation (board.getData(), (int) board.getSize()); }, changeOver);
                break;
            case Change::restoreOnTheMessageThread:
                p.setStateInformation (board.getData(), (int) board.getSize());
                changeOver = true;
                break;
            case Change::programLoad:
                p.setCurrentProgram (1);
                break;
        }
        EXPECT_TRUE (runUntilOver (p, c.change == Change::programLoad, changeOver, hostDone));
        hostThread.join();
        if (changeThread.joinable())
            changeThread.join();

        EXPECT_FALSE (host.calledWhileWaitedFor.load()) << "the host was called while it waited for the plug-in";
        // The Gain's level reaches the host, with its final value.
        const float level = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (0))->getValue();
        EXPECT_TRUE (dispatchUntil ([&] { return host.heard[0].load() == level; })) << host.heard[0].load() << " " << level;
        p.removeListener (&host);
        p.setRestoreObserver (nullptr);
    }
}

namespace
{
// Another board: a Sweep where the Gain stands in gainAndLfo, so that the
// host parameters from 0 on change hands between the two.
juce::MemoryBlock sweepAndGain()
{
    PlexionAudioProcessor source;
    source.prepareToPlay (48000.0, 64);
    placeUnit (source, "Sweep", 0);
    setUnitParameter (*placeUnit (source, "Gain", 5), GainNode::gain, 0.5f);
    return saveState (source);
}

// Whether the host heard every host parameter's value as it is now.
bool hostHeardEveryValue (PlexionAudioProcessor& p, const LockingHost& host, int count)
{
    for (int i = 0; i < count; ++i)
        if (host.heard[(size_t) i].load() != static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (i))->getValue())
            return false;
    return true;
}
} // namespace

// Three parties. The plug-in's message thread is inside a host notice,
// waiting for the host's lock; the host's thread holds that lock around a save
// (with a program change asked for and not loaded yet) or an audio block; and
// a board change runs meanwhile: a restore on a thread of its own, a program
// load on the loader's thread, or the host preparing again. No board change
// may wait for the notice (JUCE holds a parameter's listener lock while it
// calls the host) while it holds a lock the host's call needs.
TEST (HostNotices, NoBoardChangeWaitsForANoticeTheHostHoldsUp)
{
    const TempDataFolder data;
    const auto board = gainAndLfo();
    const auto other = sweepAndGain();
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", board}, {"b.pxpat", board}, {"c.pxpat", other}}));

    enum class Change
    {
        restore,
        programLoad,
        prepare
    };
    enum class HostCall
    {
        saveWithAProgramPending,
        block
    };
    struct Case
    {
        const char* name;
        Change change;
        HostCall call;
    };
    for (const auto& c : {Case {"a restore beside a save", Change::restore, HostCall::saveWithAProgramPending},
                          Case {"a restore beside a block", Change::restore, HostCall::block},
                          Case {"a program load beside a save", Change::programLoad, HostCall::saveWithAProgramPending},
                          Case {"a program load beside a block", Change::programLoad, HostCall::block},
                          Case {"a prepare beside a save", Change::prepare, HostCall::saveWithAProgramPending},
                          Case {"a prepare beside a block", Change::prepare, HostCall::block}})
    {
        SCOPED_TRACE (c.name);
        PlexionAudioProcessor p;
        p.refreshPresetList();
        p.prepareToPlay (48000.0, 64);
        p.setStateInformation (board.getData(), (int) board.getSize());
        dispatchPostedMessages();

        // A host that gives up once the plug-in waits for it instead of
        // hanging the test, and knows the values as they are now.
        LockingHost host;
        for (int i = 0; i < numGenericParameters; ++i)
            host.heard[(size_t) i] = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (i))->getValue();
        p.addListener (&host);

        // Notices for the message thread: a program loaded on the loader's
        // thread, which binds other units to the first host parameters.
        p.setCurrentProgram (2);
        ASSERT_TRUE (waitOffTheMessageThread ([&] { return !p.isProgramChangePending(); }));

        std::atomic<bool> hostHoldsItsLock {false}, changeOver {false}, hostDone {false};
        const int serialBefore = p.getBoardSerial();
        std::thread changeThread;
        std::thread hostThread (
            [&]
            {
                const StuckHostLock::Hold hostLock (host.lock);
                hostHoldsItsLock = true;
                // The message thread is inside a notice, waiting for this lock.
                if (!waitOffTheMessageThread ([&] { return host.lock.numWaiting() >= 1; }))
                    ADD_FAILURE() << "the message thread sent no notice";

                switch (c.change)
                {
                    case Change::restore:
                        changeThread = changeOnItsOwnThread (
                            [&] { p.setStateInformation (board.getData(), (int) board.getSize()); }, changeOver);
                        break;
                    case Change::programLoad:
                        p.setCurrentProgram (1);
                        break;
                    case Change::prepare:
                        changeThread = changeOnItsOwnThread ([&] { p.prepareToPlay (44100.0, 128); }, changeOver);
                        break;
                }
                // The change holds a lock of the plug-in's, or has swapped its
                // board in (a restore then tells the host on its own thread,
                // which waits for this lock or for the notice the message
                // thread is sending), or is over.
                waitOffTheMessageThread (
                    [&]
                    {
                        if (c.change == Change::programLoad && !p.isProgramChangePending())
                            changeOver = true;
                        return changeOver.load() || heldElsewhere (p.getBoardChangeLock()) ||
                               heldElsewhere (p.getCallbackLock()) || p.getBoardSerial() != serialBefore;
                    });

                if (c.call == HostCall::saveWithAProgramPending)
                {
                    p.setCurrentProgram (0);
                    juce::MemoryBlock saved;
                    p.getStateInformation (saved);
                }
                else
                {
                    runSilentBlocks (p, 1, 64);
                }
                hostDone = true;
            });
        ASSERT_TRUE (waitOffTheMessageThread ([&] { return hostHoldsItsLock.load(); }));

        EXPECT_TRUE (runUntilOver (p, c.change == Change::programLoad, changeOver, hostDone));
        hostThread.join();
        if (changeThread.joinable())
            changeThread.join();

        EXPECT_FALSE (host.calledWhileWaitedFor.load()) << "a host callback waited for the plug-in, which waited for it";
        // Once the message loop has run, the host holds every value.
        EXPECT_TRUE (dispatchUntil ([&] { return hostHeardEveryValue (p, host, numGenericParameters); }));
        p.removeListener (&host);
    }
}

namespace
{
// What a host records of the values it hears, and on which threads.
struct RecordingHost : juce::AudioProcessorListener
{
    RecordingHost()
    {
        for (auto& v : heard)
            v = -1.0f;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::isPositiveAndBelow (index, (int) heard.size()))
            heard[(size_t) index] = value;
        if (std::this_thread::get_id() != expectedThread.load())
            ++elsewhere;
        ++count;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::array<std::atomic<float>, masterBypassIndex + 1> heard;
    std::atomic<std::thread::id> expectedThread {};
    std::atomic<int> count {0}, elsewhere {0};
};
} // namespace

// A restore on a host's thread that is not the message thread (JUCE's VST3
// plug-in runs a message thread of its own): the host hears of the values on
// that thread before the call returns, together with the notices a program
// load left for the message thread, and never later from the message thread,
// where they would reach it as its own changes, made after the restore, and
// undo the host's next change.
TEST (HostNotices, ARestoreTellsTheHostOnItsOwnThreadBeforeItReturns)
{
    const TempDataFolder data;
    const auto board = gainAndLfo();
    const auto other = sweepAndGain();
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", other}}));

    PlexionAudioProcessor p;
    p.refreshPresetList();
    p.prepareToPlay (48000.0, 64);
    RecordingHost host;
    p.addListener (&host);

    // A program load's notices wait for the message thread.
    p.setCurrentProgram (0);
    p.finishProgramChanges();

    std::thread hostThread (
        [&]
        {
            host.expectedThread = std::this_thread::get_id();
            p.setStateInformation (board.getData(), (int) board.getSize());
            // Heard already: every host parameter as it is now.
            for (int i = 0; i < numGenericParameters; ++i)
            {
                const float now = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (i))->getValue();
                if (host.heard[(size_t) i].load() != now && now != 0.0f)
                    ADD_FAILURE() << "parameter " << i << " not heard before the restore returned";
            }
            EXPECT_NEAR (host.heard[1].load(), 0.75f, 1.0e-6f); // the Gain's 1.5 in 0..2
        });
    hostThread.join();
    EXPECT_EQ (host.elsewhere.load(), 0) << "notices on another thread during the restore";

    const int before = host.count.load();
    dispatchPostedMessages();
    EXPECT_EQ (host.count.load(), before) << "notices reached the host from the message thread after the restore";
    p.removeListener (&host);
}

// A stream of program changes beside saves, then one more change from another
// thread and the message loop run: the host's values, the processor's host
// parameters and the saved values agree.
TEST (HostNotices, AfterAStreamOfProgramChangesTheHostTheParametersAndTheSaveAgree)
{
    const TempDataFolder data;
    {
        PlexionAudioProcessor source;
        source.prepareToPlay (48000.0, 64);
        const auto empty = saveState (source);
        for (int slot = 0; slot < 8; ++slot)
            setUnitParameter (*placeUnit (source, "Gain", slot * 2), GainNode::gain, 0.25f + 0.125f * (float) slot);
        ASSERT_TRUE (writeFactoryPresets ({{"a-empty.pxpat", empty}, {"b-gains.pxpat", saveState (source)}}));
    }

    for (int check = 0; check < 10; ++check)
    {
        SCOPED_TRACE ("check " + std::to_string (check));
        PlexionAudioProcessor p;
        p.refreshPresetList();
        p.prepareToPlay (48000.0, 64);
        RecordingHost host;
        for (int i = 0; i <= masterBypassIndex; ++i)
            host.heard[(size_t) i] = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (i))->getValue();
        p.addListener (&host);

        std::atomic<bool> stop {false};
        std::atomic<int> changes {0}, saves {0};
        std::thread changer (
            [&]
            {
                for (int i = 0; i < 12; ++i)
                {
                    p.setCurrentProgram (i % 2);
                    waitOffTheMessageThread ([&] { return !p.isProgramChangePending() || stop.load(); });
                    ++changes;
                }
            });
        std::thread saver (
            [&]
            {
                while (!stop.load())
                {
                    juce::MemoryBlock saved;
                    p.getStateInformation (saved);
                    ++saves;
                }
            });
        EXPECT_TRUE (dispatchUntil ([&] { return changes.load() == 12 && saves.load() >= 12; }, 60000));
        stop = true;
        changer.join();
        saver.join();

        std::thread ([&] { p.setCurrentProgram (1); }).join();
        EXPECT_TRUE (dispatchUntil ([&] { return !p.isProgramChangePending(); }, 60000));
        dispatchPostedMessages();

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        int mismatches = 0;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const int index = param->getStringAttribute ("id") == "master_bypass"
                                  ? masterBypassIndex
                                  : param->getStringAttribute ("id").getIntValue();
            const float now = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (index))->getValue();
            const float stored = (float) param->getDoubleAttribute ("value", 0.0);
            if (host.heard[(size_t) index].load() != now || stored != now)
                if (++mismatches <= 3)
                    ADD_FAILURE() << "parameter " << index << ": heard " << host.heard[(size_t) index].load() << ", is " << now
                                  << ", saved " << stored;
        }
        EXPECT_EQ (mismatches, 0);
        p.removeListener (&host);
    }
}

namespace
{
// A processor as JUCE's VST3 wrapper makes it.
std::unique_ptr<PlexionAudioProcessor> makeVst3Processor() { return makeProcessorFor (juce::AudioProcessor::wrapperType_VST3); }
} // namespace

// The values a board change sets reach a VST3 host off the message thread,
// whichever thread made the change: a program load (the loader's thread) and
// the editor's edits and unit presets (the message thread) alike. None
// becomes an edit of the host's.
TEST (HostNotices, AVst3HostHearsTheBoardsValuesOffTheMessageThread)
{
    const TempDataFolder data;
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", gainAndLfo()}}));

    struct Case
    {
        const char* name;
        std::function<void (PlexionAudioProcessor&)> change;
        int parameter;
        float value;
    };
    const Case cases[] = {
        {"a program load", [] (PlexionAudioProcessor& p) { p.setCurrentProgram (0); }, 1, 0.75f}, // the Gain's 1.5 in 0..2
        {"a unit dropped on the message thread",
         [] (PlexionAudioProcessor& p)
         {
             ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
             placeUnit (p, "Gain", 4);
         },
         1, 0.5f}, // a new Gain's gain of 1 in 0..2
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A VST3 host: JUCE's VST3 wrapper makes a value told on the message
        // thread an edit, which the host passes back to the processor as its
        // own change; told on another thread, an output parameter change.
        RecordingHost host;
        host.expectedThread = std::this_thread::get_id();
        auto p = makeVst3Processor();
        p->refreshPresetList();
        p->prepareToPlay (48000.0, 64);
        p->addListener (&host);

        c.change (*p);
        EXPECT_TRUE (dispatchUntil (
            [&]
            {
                runSilentBlocksOnAnotherThread (*p, 1, 64);
                return host.heard[(size_t) c.parameter].load() == c.value;
            }));
        dispatchPostedMessages();
        EXPECT_EQ (host.count.load() - host.elsewhere.load(), 0) << "values told on the message thread";
    }
}

// A VST3 host restores on its own thread while holding the lock its
// callbacks take, and meanwhile the message thread is inside the host's
// gesture callback for a parameter the restore changes, where JUCE holds that
// parameter's listener lock. The restore must not wait for that lock: JUCE's
// VST3 wrapper ignores values told while it sets a state, so the restore
// tells the program's own listeners (the widgets) only.
TEST (HostNotices, AVst3RestoreWaitsForNoGestureCallbackUnderWay)
{
    const auto board = gainAndLfo();
    HostThatLocksInItsCallbacks host;
    auto p = makeVst3Processor();
    p->prepareToPlay (48000.0, 64);
    p->addListener (&host);
    auto* gain = p->getHostParameter (1);
    ASSERT_NE (gain, nullptr);

    struct OwnListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { heard = value; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<float> heard {-1.0f};
    } widget;
    gain->subscribe (widget);

    std::atomic<bool> holding {false}, restored {false};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::recursive_mutex> hold (host.lock);
            holding = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (host.waiting.load() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            p->setStateInformation (board.getData(), (int) board.getSize());
            restored = true;
        });
    while (!holding.load())
        std::this_thread::yield();
    // Returns once the host's callback has had its lock.
    gain->beginChangeGesture();
    gain->endChangeGesture();
    hostThread.join();

    EXPECT_TRUE (restored.load());
    EXPECT_TRUE (host.waitedFor.load()) << "the gesture callback never waited for the restore";
    EXPECT_FALSE (host.gaveUp.load()) << "the restore waited for the gesture callback's listener lock";
    EXPECT_NEAR (widget.heard.load(), 0.75f, 1.0e-6f); // the Gain's 1.5 in 0..2
    gain->unsubscribe (widget);
    p->removeListener (&host);
}

namespace
{
// The last value a host heard of one parameter, and the name of the thread it
// was told on.
struct ThreadRecordingHost : juce::AudioProcessorListener
{
    explicit ThreadRecordingHost (int watchedIndex) : watched (watchedIndex) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index != watched)
            return;
        const std::lock_guard<std::mutex> lock (mutex);
        auto* thread = juce::Thread::getCurrentThread();
        heard.emplace_back (value, juce::MessageManager::existsAndIsCurrentThread() ? juce::String ("the message thread")
                                   : onATestAudioThread                             ? juce::String ("the audio thread")
                                   : thread != nullptr                              ? thread->getThreadName()
                                                                                    : juce::String ("a host's thread"));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<std::pair<float, juce::String>> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (heard, {});
    }

    const int watched;
    std::mutex mutex;
    std::vector<std::pair<float, juce::String>> heard;
};

// A host listener that holds up the first call telling it a value of one
// parameter off the message thread (the loader's thread telling a change's
// values) until released.
struct HoldingHost : juce::AudioProcessorListener, Pause
{
    explicit HoldingHost (int heldIndex) : held (heldIndex) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == held && !juce::MessageManager::existsAndIsCurrentThread())
            reach();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    const int held;
};
} // namespace

// A host saves on a thread of its own while holding the lock its callbacks
// take, and meanwhile the message thread is inside the host's gesture
// callback for a parameter whose value an editor change set and nobody has
// told the host of yet (JUCE holds that parameter's listener lock around the
// callback). The save must not tell it: it returns at once, and the value
// reaches the host later from a thread that no host call of its own waits
// for: the loader's in a VST3 build (held here in the telling of an earlier
// change's values, so the value is still waiting when the host saves), the
// audio thread in a VST2 build (inside its next block, where a VST2 host
// takes values).
TEST (HostNotices, ASaveOnAHostsThreadWaitsForNoGestureCallbackUnderWay)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        const char* toldOn;
    };
    const Case cases[] = {
        {"VST3", juce::AudioProcessor::wrapperType_VST3, "Plexion program loader"},
        {"VST2", juce::AudioProcessor::wrapperType_VST, "the audio thread"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int gainIndex = 1; // the Gain's gain once it stands in slot 0
        HostThatLocksInItsCallbacks host;
        ThreadRecordingHost recorder (gainIndex);
        // The LFO's amp (0.5) on host parameter 2.
        HoldingHost loaderHold (2);
        auto p = makeProcessorFor (c.wrapper);
        p->prepareToPlay (48000.0, 64);
        if (c.wrapper == juce::AudioProcessor::wrapperType_VST3)
        {
            // An LFO on host parameters 0..2: the loader's thread stops in
            // its telling of the LFO's values, at host parameter 2 (the host
            // table calls its listeners in the order they came).
            p->addListener (&loaderHold);
            placeUnit (*p, "LFO", 10);
            ASSERT_TRUE (loaderHold.waitForArrival (1));
        }
        p->addListener (&host);
        p->addListener (&recorder);
        auto* gain = p->getHostParameter (gainIndex);
        ASSERT_NE (gain, nullptr);

        // The Gain takes host parameters 0..2 (its gain of 1 of 0..2 on 1);
        // its values wait to be told.
        placeUnit (*p, "Gain", 0);
        recorder.take();

        std::atomic<bool> holding {false}, saved {false};
        std::thread hostThread (
            [&]
            {
                const std::lock_guard<std::recursive_mutex> hold (host.lock);
                holding = true;
                waitOffTheMessageThread ([&] { return host.waiting.load() > 0; }, 20);
                juce::MemoryBlock state;
                p->getStateInformation (state);
                saved = true;
            });
        while (!holding.load())
            std::this_thread::yield();
        // Returns once the host's callback has had its lock.
        gain->beginChangeGesture();
        gain->endChangeGesture();
        hostThread.join();
        EXPECT_TRUE (saved.load());
        EXPECT_TRUE (host.waitedFor.load()) << "the gesture callback never waited for the save";
        EXPECT_FALSE (host.gaveUp.load()) << "the save waited for the gesture callback's listener lock";

        loaderHold.released = true;
        std::vector<std::pair<float, juce::String>> heard;
        EXPECT_TRUE (dispatchUntil (
            [&]
            {
                runSilentBlocksOnAnotherThread (*p, 1, 64);
                for (auto& h : recorder.take())
                    heard.push_back (h);
                return !heard.empty() && heard.back().first == 0.5f;
            }));
        for (const auto& [value, thread] : heard)
            EXPECT_EQ (thread, c.toldOn) << "value " << value;
        p.reset();
    }
}

namespace
{
// JUCE's VST3 wrapper as a host listener: a value told off the message thread
// goes into a cache, which the host takes as output parameter changes after
// the block (collect); one told on the message thread is an edit.
struct Vst3WrapperCache : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            ++edits;
            return;
        }
        const std::lock_guard<std::mutex> lock (mutex);
        cache[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, float> collect()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (cache, {});
    }
    std::mutex mutex;
    std::map<int, float> cache;
    std::atomic<int> edits {0};
};
} // namespace

// A VST3 host that is not processing (a suspended plug-in, a project loading)
// changes the program, then restores a state before its next block. That
// block hands the host the restored values, never the program's, also when
// the restored state is bypassed (the block then processes nothing); a
// change the host makes itself after the restore still wins.
TEST (HostNotices, AVst3HostsFirstBlockAfterARestoreCarriesTheRestoredValues)
{
    const TempDataFolder data;
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", gainAndLfo()}}));
    const auto restoredState = [] (bool bypassed)
    {
        PlexionAudioProcessor source;
        source.prepareToPlay (48000.0, 64);
        setUnitParameter (*placeUnit (source, "Gain", 0), GainNode::gain, 0.4f);
        if (bypassed)
            source.getHostParameter (masterBypassIndex)->setValueNotifyingHost (1.0f);
        return saveState (source);
    };
    const auto restored = restoredState (false), restoredBypassed = restoredState (true);
    constexpr int gainIndex = 1;

    Vst3WrapperCache host;
    auto p = makeVst3Processor();
    p->refreshPresetList();
    p->prepareToPlay (48000.0, 64);
    p->addListener (&host);
    struct Widget : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { heard = value; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<float> heard {-1.0f};
    } widget;
    auto* gain = p->getHostParameter (gainIndex);
    gain->subscribe (widget);
    const auto hostValue = [&] (int index)
    { return static_cast<juce::AudioProcessorParameter*> (p->getHostParameter (index))->getValue(); };

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& state;
        bool hostChangesAfterwards;
        float bypass;
    };
    for (const auto& c : {Case {"the restore alone", restored, false, 0.0f},
                          Case {"the host sets the gain after the restore", restored, true, 0.0f},
                          Case {"a bypassed state restored", restoredBypassed, false, 1.0f}})
    {
        SCOPED_TRACE (c.name);
        // The program's values are told (its widgets hear them) while no
        // block runs; its bypass is off.
        widget.heard = -1.0f;
        p->setCurrentProgram (0);
        ASSERT_TRUE (dispatchUntil ([&] { return widget.heard.load() == 0.75f && !p->isProgramChangePending(); }));
        ASSERT_EQ (hostValue (masterBypassIndex), 0.0f);
        std::thread restorer ([&] { p->setStateInformation (c.state.getData(), (int) c.state.getSize()); });
        restorer.join();
        ASSERT_NEAR (hostValue (gainIndex), 0.2f, 1.0e-6f); // the gain of 0.4 in 0..2

        float expectedGain = 0.2f;
        std::thread audio (
            [&]
            {
                if (c.hostChangesAfterwards)
                {
                    // The host's own change, as JUCE's wrapper applies it
                    // before the block.
                    gain->setValueNotifyingHost (0.9f);
                    host.collect();
                    expectedGain = 0.9f;
                }
                runSilentBlocks (*p, 1, 64);
            });
        audio.join();
        const auto firstBlock = host.collect();
        ASSERT_EQ (firstBlock.count (gainIndex), 1u) << "the first block after the restore did not carry the gain";
        EXPECT_NEAR (firstBlock.at (gainIndex), expectedGain, 1.0e-6f);
        if (c.bypass != 0.0f)
        {
            ASSERT_EQ (firstBlock.count (masterBypassIndex), 1u) << "the first block did not carry the bypass";
            EXPECT_EQ (firstBlock.at (masterBypassIndex), c.bypass);
        }
        for (const auto& [index, value] : firstBlock)
            EXPECT_NEAR (value, hostValue (index), 1.0e-6f) << "host parameter " << index;
    }
    EXPECT_EQ (host.edits.load(), 0);
    gain->unsubscribe (widget);
    p->removeListener (&host);
}

namespace
{
// The top host parameters: 256..299 and "master_bypass" share the last word
// of the bits that keep which values wait to be told.
constexpr int firstTopParameter = 256;

// Palettes (14 parameters each) in slots 0..21, overlapping as only the
// engine places them (no board of the editor binds this far): in slot order
// the 19th binds 252..265 and the 22nd the last generic parameters up to 299.
void bindEveryGenericParameter (PlexionAudioProcessor& p)
{
    for (int slot = 0; slot < 22; ++slot)
        placeUnit (p, "Palette", slot);
}

// The value the top board gives host parameter index (256..299).
float topValue (int index) { return 0.25f + 0.01f * (float) (index - firstTopParameter); }

// A bypassed board with topValue on the top parameters, as state bytes. (A
// restore keeps only the units that do not overlap, which bind no top
// parameter: the state still holds their values.)
juce::MemoryBlock bypassedTopBoard()
{
    PlexionAudioProcessor source;
    source.prepareToPlay (48000.0, 64);
    bindEveryGenericParameter (source);
    for (int i = firstTopParameter; i < numGenericParameters; ++i)
        source.getHostParameter (i)->setValueNotifyingHost (topValue (i));
    source.getHostParameter (masterBypassIndex)->setValueNotifyingHost (1.0f);
    return saveState (source);
}
} // namespace

// What a host hears of the top host parameters and of the bypass after a
// board change, a restore (on the host's thread; in a VST3 build at the next
// block) and a program load: every value there, as it is now.
TEST (HostNotices, TheTopHostParametersAndTheBypassReachTheHost)
{
    const TempDataFolder data;
    const auto state = bypassedTopBoard();
    ASSERT_TRUE (writeFactoryPresets ({{"top.pxpat", state}}));

    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        std::function<void (PlexionAudioProcessor&)> change;
        // Whether the host hears the state's values (and its bypass), or the
        // values the binding gave.
        bool heardFromTheState;
    };
    const auto restoreOnAHostsThread = [&state] (PlexionAudioProcessor& p)
    { std::thread ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); }).join(); };
    const Case cases[] = {
        {"the editor's board changes bind them", juce::AudioProcessor::wrapperType_Undefined, bindEveryGenericParameter, false},
        {"a restore", juce::AudioProcessor::wrapperType_VST, restoreOnAHostsThread, true},
        {"a restore in a VST3 build", juce::AudioProcessor::wrapperType_VST3, restoreOnAHostsThread, true},
        {"a program load", juce::AudioProcessor::wrapperType_Undefined,
         [] (PlexionAudioProcessor& p) { p.setCurrentProgram (0); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessorFor (c.wrapper);
        p->refreshPresetList();
        p->prepareToPlay (48000.0, 64);
        RecordingHost host;
        p->addListener (&host);
        // Each value as the host should hear it: the state's, or the one the
        // parameter has now (a board change leaves the bypass alone).
        const int last = c.heardFromTheState ? masterBypassIndex : numGenericParameters - 1;
        const auto expected = [&] (int index)
        {
            if (!c.heardFromTheState)
                return static_cast<juce::AudioProcessorParameter*> (p->getHostParameter (index))->getValue();
            return index == masterBypassIndex ? 1.0f : topValue (index);
        };
        const auto heardEverything = [&]
        {
            for (int i = firstTopParameter; i <= last; ++i)
                if (std::abs (host.heard[(size_t) i].load() - expected (i)) > 1.0e-6f)
                    return false;
            return true;
        };

        c.change (*p);
        // (Blocks hand a VST3 host a restore's values.)
        EXPECT_TRUE (dispatchUntil (
            [&]
            {
                runSilentBlocksOnAnotherThread (*p, 1, 64);
                return heardEverything();
            }));
        for (int i = firstTopParameter; i <= last; ++i)
            EXPECT_NEAR (host.heard[(size_t) i].load(), expected (i), 1.0e-6f) << "host parameter " << i;
        p->removeListener (&host);
    }
}

// A host stops listening while the program loader tells a change's values
// (let go from between two of them) and a block hands the host its values:
// once removeListener returns, no call reaches the listener, which the host
// then frees. Under ThreadSanitizer no access of the removed listener is left.
TEST (HostNotices, AHostMayStopListeningWhileValuesAreTold)
{
    const TempDataFolder data;
    ASSERT_TRUE (writeFactoryPresets ({{"a.pxpat", gainAndLfo()}}));
    // The loader tells values in a VST3 build (JUCE's VST3 controller
    // removes its listener in terminate()).
    {
        auto p = makeVst3Processor();
        p->refreshPresetList();
        p->prepareToPlay (48000.0, 64);

        struct CheckedHost : juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
            {
                EXPECT_FALSE (removed.load()) << "a value reached a removed listener";
                ++heard;
            }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
            {
                EXPECT_FALSE (removed.load()) << "a change reached a removed listener";
            }
            std::atomic<bool> removed {false};
            std::atomic<int> heard {0};
        };
        auto host = std::make_unique<CheckedHost>();
        p->addListener (host.get());

        // The loader's telling is held inside the gain's own table, between
        // the values it tells.
        static Pause held;
        held.arrivals = 0;
        held.reached = 0;
        held.released = false;
        ParameterListeners::pauseInCall = []
        {
            if (!juce::MessageManager::existsAndIsCurrentThread())
                held.reach();
        };
        p->setCurrentProgram (0);
        const bool arrived = held.waitForArrival (1);
        ParameterListeners::pauseInCall = nullptr;
        ASSERT_TRUE (arrived);

        // Blocks run meanwhile; the host leaves, and its listener goes.
        std::atomic<bool> stop {false};
        std::thread audio (
            [&]
            {
                while (!stop.load())
                    runSilentBlocks (*p, 1, 64);
            });
        // Let go first: the removal then meets the telling under way, with
        // nothing between them that orders the two.
        held.released = true;
        p->removeListener (host.get());
        host->removed = true;
        EXPECT_TRUE (dispatchUntil ([&] { return !p->isProgramChangePending(); }));
        dispatchPostedMessages();
        host.reset();
        stop = true;
        audio.join();
        dispatchPostedMessages();
    }
}
