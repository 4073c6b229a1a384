#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/PendingParameterValue.h"

#include <atomic>
#include <thread>
#include <vector>

TEST (PendingParameterValue, AShortBurstFromAnotherThreadIsAppliedOnceWithItsNewestValue)
{
    std::vector<float> applied;
    juce::uint32 firstPostAt = 0, appliedAt = 0;
    PendingParameterValue pending (17,
                                   [&] (float v)
                                   {
                                       applied.push_back (v);
                                       appliedAt = juce::Time::getMillisecondCounter();
                                   });
    pending.start();

    // The message thread is not running while the burst is posted, so
    // however long the posting thread takes, the burst is one.
    std::thread (
        [&]
        {
            firstPostAt = juce::Time::getMillisecondCounter();
            for (int i = 1; i <= 10; ++i)
                pending.post ((float) i);
        })
        .join();
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return !applied.empty(); }));
    // Two more ticks, each of which would apply a value left pending.
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter(), 2));
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied.back(), 10.0f);
    EXPECT_GE (appliedAt - firstPostAt, 17u) << "not before the delay";
    EXPECT_FALSE (pending.isPending());
}

// Host automation posts a value every few milliseconds, for as long as it
// runs: the widget must follow it, not wait for a pause.
TEST (PendingParameterValue, ASteadyStreamIsAppliedWhileItLastsAtMostOncePerTick)
{
    std::vector<std::pair<float, juce::uint32>> applied;
    PendingParameterValue pending (16, [&] (float v) { applied.emplace_back (v, juce::Time::getMillisecondCounter()); });
    pending.start();

    std::atomic<bool> stop {false};
    std::atomic<int> posted {0};
    std::thread host (
        [&]
        {
            // Until the message thread has applied several values, or for
            // a generous limit on a loaded machine.
            for (int i = 1; !stop.load() && i < 20000; ++i)
            {
                pending.post ((float) i);
                posted = i;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return applied.size() >= 5; }, 60000))
        << "values applied while the stream ran: " << applied.size();
    stop = true;
    host.join();

    for (size_t i = 1; i < applied.size(); ++i)
    {
        EXPECT_GT (applied[i].first, applied[i - 1].first) << "each application takes the newest value";
        EXPECT_GE (applied[i].second - applied[i - 1].second, 10u) << "at most one a tick";
    }
    EXPECT_LT (applied.front().first, (float) posted.load()) << "applied before the stream ended";
}

TEST (PendingParameterValue, StoppingDropsAPendingValue)
{
    int applied = 0;
    PendingParameterValue pending (16, [&] (float) { ++applied; });
    pending.start();
    pending.post (0.5f);
    pending.stop();
    EXPECT_FALSE (pending.isPending());
    // Still started, it would apply the value on the first tick 16 ms after.
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + 16));
    EXPECT_EQ (applied, 0);

    // Started again, it applies only what is posted from then on.
    pending.start();
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + 16));
    EXPECT_EQ (applied, 0);
    pending.post (0.25f);
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return applied == 1; }));
}

// The rule on the tick's own times, which the client is handed: a value is
// applied on the first tick at least delayMs after the first post that found
// nothing pending; posts while one is pending only replace the value. A post
// is stamped with the clock between the readings taken around it, so the
// ticks are placed against those readings.
TEST (PendingParameterValue, AppliesOnTheFirstTickTheDelayAfterTheFirstPendingPost)
{
    std::vector<float> applied;
    PendingParameterValue pending (17, [&] (float v) { applied.push_back (v); });
    auto& client = (SharedTick::Client&) pending; // not started: only these calls tick it

    const auto before = juce::Time::getMillisecondCounter();
    pending.post (1.0f);
    pending.post (2.0f);
    const auto after = juce::Time::getMillisecondCounter();

    struct Tick
    {
        juce::uint32 at;
        std::vector<float> appliedAfter;
    };
    const Tick ticks[] {
        {before, {}}, // at the post at the latest
        {before + 16, {}}, // at most 16 ms after the post
        {after + 17, {2.0f}}, // at least 17 ms after: the newest value
        {after + 18, {2.0f}}, // nothing pending any more
    };
    for (const auto& t : ticks)
    {
        client.sharedTick (t.at);
        EXPECT_EQ (applied, t.appliedAfter) << "tick " << (int) (t.at - before) << " ms after the first reading";
    }

    // A post after the application starts a new delay from its own time.
    const auto again = juce::Time::getMillisecondCounter();
    pending.post (3.0f);
    const auto againAfter = juce::Time::getMillisecondCounter();
    client.sharedTick (again + 16);
    EXPECT_EQ (applied, (std::vector<float> {2.0f}));
    EXPECT_TRUE (pending.isPending());
    client.sharedTick (againAfter + 17);
    EXPECT_EQ (applied, (std::vector<float> {2.0f, 3.0f}));
    EXPECT_FALSE (pending.isPending());
}
