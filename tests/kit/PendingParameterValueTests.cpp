#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/PendingParameterValue.h"

#include <thread>
#include <vector>

TEST (PendingParameterValue, ABurstFromAnotherThreadIsAppliedOnceWithItsNewestValue)
{
    std::vector<float> applied;
    juce::uint32 lastPostAt = 0, appliedAt = 0, longestGap = 0;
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
                pending.post ((float) i);
                lastPostAt = juce::Time::getMillisecondCounter();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        })
        .join();
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return !applied.empty(); }));
    kittest::dispatchFor (60);
    // (A loaded machine may pause the posting thread for longer than the
    // delay: then the burst was two bursts.)
    if (longestGap < 15)
    {
        ASSERT_EQ (applied.size(), 1u);
    }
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
