#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/KitTestSupport.h"
#include "units/audio/GainNode.h"

#include <array>
#include <atomic>
#include <chrono>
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
// callback. A callback that cannot have the lock for a long time gives up and
// says so, instead of hanging the test.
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
        lock.unlock();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (enterFromCallback())
            lock.unlock();
    }

    bool enterFromCallback()
    {
        // Once it gave up, the callbacks of the same call wait no more. (A
        // timed lock of the standard library is not followed by
        // ThreadSanitizer: tries in a loop are.)
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (calledWhileWaitedFor.load() ? 0 : 20);
        while (!lock.try_lock())
        {
            if (std::chrono::steady_clock::now() >= end)
            {
                calledWhileWaitedFor = true;
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    std::mutex lock;
    std::atomic<bool> calledWhileWaitedFor {false};
    std::array<std::atomic<float>, masterBypassIndex + 1> heard;
};

// Whether another thread holds the lock (ours are re-entrant: a thread that
// holds none of them asks).
bool heldElsewhere (const juce::CriticalSection& lock)
{
    if (!lock.tryEnter())
        return true;
    lock.exit();
    return false;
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
    const auto factory = presetsFolder().getChildFile ("Factory");
    ASSERT_TRUE (factory.createDirectory());
    ASSERT_TRUE (factory.getChildFile ("a.pxpat").replaceWithData (board.getData(), board.getSize()));
    ASSERT_TRUE (factory.getChildFile ("b.pxpat").replaceWithData (board.getData(), board.getSize()));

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
        std::thread hostThread (
            [&]
            {
                const std::lock_guard<std::mutex> hostLock (host.lock);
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
                    // The swap's hold, where the units are bound.
                    while (!changeOver.load() && !(swap.reached.load() && heldElsewhere (p.getCallbackLock())))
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
                changeThread = std::thread (
                    [&]
                    {
                        p.setStateInformation (board.getData(), (int) board.getSize());
                        changeOver = true;
                    });
                break;
            case Change::restoreOnTheMessageThread:
                p.setStateInformation (board.getData(), (int) board.getSize());
                changeOver = true;
                break;
            case Change::programLoad:
                p.setCurrentProgram (1);
                break;
        }
        EXPECT_TRUE (dispatchUntil (
            [&]
            {
                if (c.change == Change::programLoad && !p.isProgramChangePending())
                    changeOver = true;
                return changeOver.load() && hostDone.load();
            },
            60000));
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
