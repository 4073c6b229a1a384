#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/SharedTick.h"

namespace
{
struct CountingClient : SharedTick::Client
{
    void sharedTick (juce::uint32) override { ++ticks; }
    int ticks = 0;
};
} // namespace

// One timer for every client, running only while a client wants it and an
// editor that registered as a view is in sight.
TEST (SharedTick, RunsWhileClientsWatchAndAViewIsInSight)
{
    auto& tick = SharedTick::getInstance();
    ASSERT_EQ (tick.getNumClients(), 0) << "no widget of another test left behind";
    EXPECT_FALSE (tick.isRunning());

    CountingClient a, b;
    tick.add (a);
    tick.add (b);
    tick.add (a);
    EXPECT_EQ (tick.getNumClients(), 2);
    EXPECT_TRUE (tick.isRunning()) << "no view registered: widgets used on their own";
    EXPECT_TRUE (dispatchUntil ([&] { return a.ticks >= 3 && b.ticks >= 3; }));

    const int view = 0, otherView = 0;
    tick.setViewShowing (&view, false);
    EXPECT_FALSE (tick.isRunning()) << "the only editor is out of sight";
    tick.setViewShowing (&otherView, true);
    EXPECT_TRUE (tick.isRunning()) << "another editor is in sight";
    tick.removeView (&otherView);
    EXPECT_FALSE (tick.isRunning());
    // Stopped: a timer of the tick's interval fires twice meanwhile, which a
    // running tick's timer would have done before it.
    const int before = a.ticks;
    const auto countBefore = tick.getTickCount();
    EXPECT_TRUE (dispatchTimerTicks (2, SharedTick::intervalMs));
    EXPECT_EQ (a.ticks, before);
    EXPECT_EQ (tick.getTickCount(), countBefore);

    tick.setViewShowing (&view, true);
    EXPECT_TRUE (tick.isRunning());
    tick.removeView (&view);

    tick.remove (a);
    EXPECT_TRUE (tick.isRunning());
    tick.remove (b);
    EXPECT_FALSE (tick.isRunning()) << "nothing to watch";
}

// A client may leave, or make another leave, while the tick calls them.
TEST (SharedTick, ClientsMayLeaveDuringATick)
{
    auto& tick = SharedTick::getInstance();
    struct Leaving : SharedTick::Client
    {
        void sharedTick (juce::uint32) override
        {
            ++ticks;
            SharedTick::getInstance().remove (*this);
            if (other != nullptr)
                SharedTick::getInstance().remove (*other);
        }
        SharedTick::Client* other = nullptr;
        int ticks = 0;
    };
    Leaving first;
    CountingClient second;
    first.other = &second;
    tick.add (first);
    tick.add (second);
    EXPECT_TRUE (dispatchUntil ([&] { return first.ticks == 1; }));
    // Two more ticks of a timer of the tick's interval: a client left behind
    // would have been called by then.
    EXPECT_TRUE (dispatchTimerTicks (2, SharedTick::intervalMs));
    EXPECT_EQ (first.ticks, 1);
    EXPECT_EQ (second.ticks, 0);
    EXPECT_EQ (tick.getNumClients(), 0);
    EXPECT_FALSE (tick.isRunning());
}

// An editor in sight passes on its window's vertical blanks: the tick follows
// them every 16 ms on average, whatever the display's rate, and its own timer
// stops until the views change.
TEST (SharedTick, FollowsTheBlanksOfAnEditorInSight)
{
    auto& tick = SharedTick::getInstance();
    CountingClient client;
    tick.add (client);
    const int view = 0;
    tick.setViewShowing (&view, true);
    ASSERT_TRUE (tick.isRunning());
    ASSERT_FALSE (tick.followsVBlank());

    struct Case
    {
        double blankMs;
        int ticksIn1600Ms;
    };
    // 100 blanks' worth of time at each rate; at 60 Hz every blank ticks.
    const Case cases[] = {{10.0, 100}, {1000.0 / 60.0, 96}, {1000.0 / 144.0, 100}, {1000.0 / 30.0, 48}};
    double now = 1.0e6;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blankMs);
        tick.vblank (now); // the first blank after a pause ticks at once
        const int first = client.ticks;
        const double end = now + 1600.0;
        for (now += c.blankMs; now < end - 1.0e-6; now += c.blankMs)
            tick.vblank (now);
        EXPECT_NEAR (client.ticks - first, c.ticksIn1600Ms, 1);
        EXPECT_TRUE (tick.followsVBlank());
        EXPECT_TRUE (tick.isRunning());
        now += 1000.0;
    }

    // Out of sight, blanks tick nothing; in sight again, the timer carries
    // the tick until the next blank.
    tick.setViewShowing (&view, false);
    const int hidden = client.ticks;
    tick.vblank (now += 16.0);
    EXPECT_EQ (client.ticks, hidden);
    EXPECT_FALSE (tick.isRunning());
    tick.setViewShowing (&view, true);
    EXPECT_FALSE (tick.followsVBlank());
    EXPECT_TRUE (dispatchUntil ([&] { return client.ticks > hidden; })) << "the timer ticks";

    tick.removeView (&view);
    tick.remove (client);
    EXPECT_FALSE (tick.isRunning());
}
