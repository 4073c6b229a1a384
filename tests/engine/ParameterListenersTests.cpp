#include <gtest/gtest.h>

#include "TestSupport.h"

#include "engine/PXAudioParameterFloat.h"
#include "engine/ParameterListeners.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
struct CountingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override
    {
        last = value;
        ++values;
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    std::atomic<float> last {-1.0f};
    std::atomic<int> values {0}, begun {0}, ended {0};
};

// A listener that stays inside its call until released.
struct HoldingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override
    {
        inside = true;
        while (!released.load())
            std::this_thread::yield();
        inside = false;
        ++calls;
    }
    void parameterGestureChanged (int, bool) override {}
    std::atomic<bool> inside {false}, released {false};
    std::atomic<int> calls {0};
};

// Removes a listener on a thread of its own, for a test to see whether the
// removal waits.
class RemovalOnItsOwnThread
{
public:
    RemovalOnItsOwnThread (ParameterListeners& t, juce::AudioProcessorParameter::Listener& l)
        : table (t), thread (
                         [this, &l]
                         {
                             table.remove (l);
                             removed = true;
                         })
    {
    }
    ~RemovalOnItsOwnThread() { thread.join(); }

    // Until a fresh call finds the table empty: the removal has cleared the
    // entry and is waiting for calls under way, or has returned.
    bool waitUntilCleared()
    {
        return waitOffTheMessageThread (
            [&]
            {
                int found = 0;
                table.forEach ([&] (juce::AudioProcessorParameter::Listener&) { ++found; });
                return found == 0;
            });
    }

    std::atomic<bool> removed {false};

private:
    ParameterListeners& table;
    std::thread thread;
};
} // namespace

// The program's listeners hear a parameter's values and gestures through the
// parameter's own table, each once however often it was added, and nothing
// once removed.
TEST (ParameterListeners, ParameterPassesValuesAndGesturesToItsTable)
{
    PXAudioParameterFloat parameter ("7", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);
    CountingListener a, b;
    parameter.subscribe (a);
    parameter.subscribe (a);
    parameter.subscribe (b);

    static_cast<juce::AudioProcessorParameter&> (parameter).sendValueChangedMessageToListeners (0.25f);
    EXPECT_EQ (a.values.load(), 1);
    EXPECT_EQ (b.last.load(), 0.25f);

    parameter.unsubscribe (a);
    static_cast<juce::AudioProcessorParameter&> (parameter).sendValueChangedMessageToListeners (0.5f);
    EXPECT_EQ (a.values.load(), 1);
    EXPECT_EQ (b.values.load(), 2);
    // Removing what is not there changes nothing.
    parameter.unsubscribe (a);
    EXPECT_EQ (b.values.load(), 2);
}

// A full table takes every further listener; a freed entry is used again.
TEST (ParameterListeners, AFullTableTakesMoreListeners)
{
    ParameterListeners table;
    constexpr int count = 3 * ParameterListeners::initialCapacity + 1;
    std::vector<CountingListener> listeners (count);
    for (auto& l : listeners)
        table.add (l);
    const auto callsNow = [&]
    {
        int calls = 0;
        table.forEach ([&] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (0, 1.0f), ++calls; });
        return calls;
    };
    EXPECT_EQ (callsNow(), count);
    for (auto& l : listeners)
        EXPECT_EQ (l.values.load(), 1);

    const int capacity = table.getCapacity();
    table.remove (listeners[3]);
    EXPECT_EQ (callsNow(), count - 1);
    table.add (listeners[3]);
    EXPECT_EQ (callsNow(), count);
    EXPECT_EQ (table.getCapacity(), capacity) << "a freed entry was not used again";
}

// Removing waits for a call under way to the listener, so that its owner may
// be freed once it returns; other calls wait for nothing meanwhile.
TEST (ParameterListeners, RemovingWaitsForTheCallUnderWay)
{
    ParameterListeners table;
    HoldingListener held;
    table.add (held);

    std::thread caller (
        [&] { table.forEach ([] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (0, 1.0f); }); });
    ASSERT_TRUE (waitOffTheMessageThread ([&] { return held.inside.load(); }));

    {
        RemovalOnItsOwnThread removal (table, held);
        // Once a call finds the entry cleared, the removal is waiting for the
        // held call; calls meanwhile go on.
        ASSERT_TRUE (removal.waitUntilCleared());
        EXPECT_FALSE (removal.removed.load()) << "the removal returned while a call to the listener was under way";
        held.released = true;
        caller.join();
        EXPECT_TRUE (waitOffTheMessageThread ([&] { return removal.removed.load(); }));
    }
    EXPECT_EQ (held.calls.load(), 1);
}

// Calls from several threads while listeners are added and removed, more
// than the table first holds: every call that reaches a listener finds it
// still added (the listener's flag is cleared only after its removal
// returned).
TEST (ParameterListeners, CallsNeverReachARemovedListener)
{
    struct Checked : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (!present.load())
                ++lateCalls;
        }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<bool> present {false};
        std::atomic<int> lateCalls {0};
    };

    ParameterListeners table;
    std::array<Checked, 3 * ParameterListeners::initialCapacity> listeners;
    std::atomic<bool> stop {false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back (
            [&]
            {
                while (!stop.load())
                    table.forEach ([] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (0, 0.5f); });
            });

    for (int round = 0; round < 2000; ++round)
    {
        auto& l = listeners[(size_t) round % listeners.size()];
        if (l.present.load())
        {
            table.remove (l);
            l.present = false;
        }
        else
        {
            l.present = true;
            table.add (l);
        }
    }
    stop = true;
    for (auto& t : callers)
        t.join();
    for (const auto& l : listeners)
        EXPECT_EQ (l.lateCalls.load(), 0);
}

namespace
{
// Holds a thread's first call of the table at one of the table's pause points
// (between reading the epoch and counting itself, or inside the table before
// the first listener) until the test lets it go.
struct CallHeld
{
    explicit CallHeld (std::atomic<void (*)()>& pausePoint) : point (pausePoint)
    {
        held = false;
        go = false;
        point = []
        {
            if (std::exchange (once, false))
            {
                held = true;
                while (!go.load())
                    std::this_thread::yield();
            }
        };
    }
    ~CallHeld() { point = nullptr; }

    std::atomic<void (*)()>& point;
    static inline std::atomic<bool> held {false}, go {false};
    // Set by the thread whose first call is held.
    static inline thread_local bool once = false;
};
} // namespace

// A call held after it read the epoch, while one removal moves the epoch on;
// then, once it reads the table and is inside a second listener's call, a
// second removal of that listener waits for it. (A call that counted itself
// in the epoch it read before the first removal would be counted where the
// second removal does not look.)
TEST (ParameterListeners, ARemovalWaitsForACallThatReadTheEpochBeforeAnEarlierRemoval)
{
    ParameterListeners table;
    CountingListener first;
    HoldingListener second;
    table.add (first);
    table.add (second);

    const CallHeld pausing (ParameterListeners::pauseBeforeCounting);
    std::thread caller (
        [&]
        {
            CallHeld::once = true;
            table.forEach ([] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (0, 1.0f); });
        });
    ASSERT_TRUE (waitOffTheMessageThread ([] { return CallHeld::held.load(); }));

    table.remove (first); // the call is not counted yet: nothing to wait for
    CallHeld::go = true;
    ASSERT_TRUE (waitOffTheMessageThread ([&] { return second.inside.load(); }));

    {
        RemovalOnItsOwnThread removal (table, second);
        // It returns only after the held call: time for one that does not
        // wait to return.
        ASSERT_TRUE (removal.waitUntilCleared());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
        while (!removal.removed.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_FALSE (removal.removed.load()) << "the removal returned while a call to the listener was under way";
        second.released = true;
        caller.join();
        EXPECT_TRUE (waitOffTheMessageThread ([&] { return removal.removed.load(); }));
    }
    EXPECT_EQ (first.values.load(), 0) << "a removed listener was called";
    EXPECT_EQ (second.calls.load(), 1);
}

// A call that read the table holds on to it while the table fills up and is
// replaced by a larger one, and memory of the same sizes is taken again at
// once. Let go, it walks the very table it read, whole: it reaches the
// listener that was there, and not the one only the larger table holds.
TEST (ParameterListeners, ACallWalksTheTableItReadWholeAfterTheTableGrew)
{
    ParameterListeners table;
    CountingListener first;
    table.add (first);

    const CallHeld holding (ParameterListeners::pauseInCall);
    std::thread caller (
        [&]
        {
            CallHeld::once = true;
            table.forEach ([] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (0, 1.0f); });
        });
    ASSERT_TRUE (waitOffTheMessageThread ([] { return CallHeld::held.load(); }));

    std::vector<CountingListener> added ((size_t) ParameterListeners::initialCapacity);
    for (auto& l : added)
        table.add (l);
    ASSERT_GT (table.getCapacity(), ParameterListeners::initialCapacity);
    // A table freed by the growth would be handed out again here.
    std::vector<std::unique_ptr<ParameterListeners>> others;
    for (int i = 0; i < 8; ++i)
        others.push_back (std::make_unique<ParameterListeners>());

    CallHeld::go = true;
    caller.join();
    EXPECT_EQ (first.values.load(), 1) << "the call did not reach a listener of the table it read";
    EXPECT_EQ (added.back().values.load(), 0);
}
