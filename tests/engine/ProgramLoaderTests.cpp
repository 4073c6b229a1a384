#include <gtest/gtest.h>

#include "kit/KitTestSupport.h"
#include "engine/ProgramLoader.h"

#include <atomic>

namespace
{
// A loader whose thread takes each request itself and counts the loads.
struct CountingLoader
{
    CountingLoader() { loader.start(); }

    std::atomic<int> loads {0}, lastLoaded {-1};
    ProgramLoader loader {[this] { loader.loadRequest ([this] (int program) { lastLoaded = program, ++loads; }); }};
};
} // namespace

// Once every request is loaded and none was posted since, the loader reads
// idle and stays idle: the wake-ups a burst of posts left behind, and a
// caller that looks for a request when there is none, show nothing.
TEST (ProgramLoader, ReadsIdleExactlyWhenNoRequestWaitsOrLoads)
{
    CountingLoader counting;
    auto& loader = counting.loader;
    EXPECT_FALSE (loader.loadRequest ([] (int) { FAIL() << "no request was posted"; }));
    EXPECT_FALSE (loader.isBusy());

    int seenBusyWhileIdle = 0;
    for (int round = 0; round < 20; ++round)
    {
        // A burst of posts: one wake-up each, far fewer loads.
        for (int program = 0; program < 50; ++program)
            loader.post (program);
        ASSERT_TRUE (dispatchUntil ([&] { return !loader.isBusy(); }));
        EXPECT_EQ (counting.lastLoaded.load(), 49) << "the newest request is the one loaded last";

        // The loader's thread works through the wake-ups left; nobody posts.
        for (int read = 0; read < 100000; ++read)
        {
            seenBusyWhileIdle += loader.isBusy() ? 1 : 0;
            if (read % 1000 == 0)
                EXPECT_FALSE (loader.loadRequest ([] (int) { FAIL() << "no request was posted"; }));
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
