#pragma once

// Deterministic interleavings of board changes: a board change paused at a
// point of its own (inside its first hold of the callback lock, or between a
// restore's two holds) until the test lets it go on, and operations run on
// threads of their own meanwhile.

#include "engine/PlexionAudioProcessor.h"
#include "kit/KitTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Pauses the thread that reaches a point until the test lets it go on. A test
// that ends early (a failed assertion) never lets it go: the paused thread
// then goes on by itself after givingUpAfter, so that joining it ends, and
// gaveUp tells.
struct Pause
{
    static constexpr std::chrono::seconds givingUpAfter {120};

    void reach()
    {
        if (++arrivals > pausedArrivals)
            return;
        reached = arrivals.load();
        const auto giveUpAt = std::chrono::steady_clock::now() + givingUpAfter;
        while (!released.load())
        {
            if (std::chrono::steady_clock::now() >= giveUpAt)
            {
                gaveUp = true;
                return;
            }
            std::this_thread::yield();
        }
    }
    bool waitForArrival (int n) const
    {
        return dispatchUntil ([&] { return reached.load() >= n; });
    }

    int pausedArrivals = 1;
    std::atomic<int> arrivals {0}, reached {0};
    std::atomic<bool> released {false}, gaveUp {false};
};

// Pauses the first board change that holds the callback lock, inside that hold.
struct PauseInFirstHold : PlexionAudioProcessor::LockHoldObserver, Pause
{
    void lockHeld (PlexionAudioProcessor::LockHold) override { reach(); }
};

// Pauses restores and program loads after they replaced the parameter state,
// before the swap (between their two holds of the callback lock, holding the
// board change lock).
struct PauseBeforeSwap : PlexionAudioProcessor::RestoreObserver, Pause
{
    void beforeBoardSwap() override { reach(); }
};

// Runs an operation on a thread of its own.
struct Background
{
    explicit Background (std::function<void()> operation)
        : thread (
              [this, op = std::move (operation)]
              {
                  started = true;
                  op();
                  finished = true;
              })
    {
        while (!started.load())
            std::this_thread::yield();
    }
    ~Background()
    {
        if (thread.joinable())
            thread.join();
    }
    void join() { thread.join(); }

    std::atomic<bool> started {false}, finished {false};
    std::thread thread;
};
