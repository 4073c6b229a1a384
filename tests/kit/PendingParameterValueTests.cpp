#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/PendingParameterValue.h"

#include <thread>
#include <vector>

TEST (PendingParameterValue, ABurstFromAnotherThreadIsAppliedOnceWithItsNewestValue)
{
    std::vector<float> applied;
    juce::uint32 lastPostAt = 0, appliedAt = 0;
    PendingParameterValue pending (17,
                                   [&] (float v)
                                   {
                                       applied.push_back (v);
                                       appliedAt = juce::Time::getMillisecondCounter();
                                   });
    pending.start();

    std::thread (
        [&]
        {
            for (int i = 1; i <= 10; ++i)
            {
                // Read before the post, so that the delay is measured from
                // no later than the post's own time stamp.
                lastPostAt = juce::Time::getMillisecondCounter();
                pending.post ((float) i);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        })
        .join();
    // The message thread waited for the whole burst, however long the posting
    // thread was paused, so the burst is one.
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return !applied.empty(); }));
    kittest::dispatchFor (60);
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied.back(), 10.0f);
    EXPECT_GE (appliedAt - lastPostAt, 17u);
    EXPECT_FALSE (pending.isPending());
}

TEST (PendingParameterValue, StoppingDropsAPendingValue)
{
    int applied = 0;
    PendingParameterValue pending (16, [&] (float) { ++applied; });
    pending.start();
    pending.post (0.5f);
    pending.stop();
    EXPECT_FALSE (pending.isPending());
    kittest::dispatchFor (60);
    EXPECT_EQ (applied, 0);

    // Started again, it applies only what is posted from then on.
    pending.start();
    kittest::dispatchFor (40);
    EXPECT_EQ (applied, 0);
    pending.post (0.25f);
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return applied == 1; }));
}
