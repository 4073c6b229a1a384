#include <gtest/gtest.h>

#include "engine/ProgramLoader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace
{
// A loader whose thread takes each request itself; a load waits while the
// test keeps its gate shut.
struct GatedLoader
{
    GatedLoader() { loader.start(); }

    void load (int program)
    {
        loading = true;
        while (!gateOpen.load())
            std::this_thread::yield();
        loading = false;
        lastLoaded = program;
    }

    std::atomic<bool> gateOpen {true}, loading {false};
    std::atomic<int> lastLoaded {-1};
    ProgramLoader loader {[this] { loader.loadRequest ([this] (int program) { load (program); }); }};
};

// Spins until the condition holds, or gives up after a long while.
template <typename Condition> bool spinUntil (Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (!condition())
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
    return true;
}
} // namespace

// Once every request is loaded and none was posted since, the loader reads
// idle and stays idle: the wake-ups a burst of posts left behind, and a
// caller that looks for a request when there is none, show nothing.
TEST (ProgramLoader, ReadsIdleExactlyWhenNoRequestWaitsOrLoads)
{
    GatedLoader gated;
    auto& loader = gated.loader;
    EXPECT_FALSE (loader.loadRequest ([] (int) { FAIL() << "no request was posted"; }));
    EXPECT_FALSE (loader.isBusy());

    int seenBusyWhileIdle = 0;
    for (int round = 0; round < 20; ++round)
    {
        // A burst of posts while a load is under way: one wake-up each, and
        // only the newest request left to load.
        gated.gateOpen = false;
        loader.post (0);
        ASSERT_TRUE (spinUntil ([&] { return gated.loading.load(); }));
        for (int program = 1; program < 50; ++program)
            loader.post (program);
        gated.gateOpen = true;
        ASSERT_TRUE (spinUntil ([&] { return !loader.isBusy(); }));
        EXPECT_EQ (gated.lastLoaded.load(), 49) << "the newest request is the one loaded last";

        // The loader's thread works through the wake-ups left; nobody posts.
        for (int read = 0; read < 100000; ++read)
        {
            seenBusyWhileIdle += loader.isBusy() ? 1 : 0;
            if (read % 1000 == 0)
            {
                EXPECT_FALSE (loader.loadRequest ([] (int) { FAIL() << "no request was posted"; }));
            }
        }
    }
    EXPECT_EQ (seenBusyWhileIdle, 0);

    // A dropped request is no longer waiting.
    loader.stop();
    loader.post (3);
    EXPECT_TRUE (loader.isBusy());
    EXPECT_EQ (loader.drop(), std::optional<int> (3));
    EXPECT_FALSE (loader.isBusy());
    EXPECT_EQ (loader.drop(), std::nullopt);
}
