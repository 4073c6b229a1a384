#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the run when one test has run longer than a limit: a test stuck in a
// deadlock, or on a message thread held inside a callback, never gets back to
// its own deadlines. The watch runs on a thread of its own, so it fires
// whatever the test's threads and the message loop do. The limit
// (PLEXION_TEST_LIMIT_SECONDS, 20 minutes by default) only ends a run that
// failed: it is far above what any test takes on a loaded machine.
class StuckTestWatch : public ::testing::EmptyTestEventListener
{
public:
    StuckTestWatch()
        : limit (std::chrono::seconds (
              juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("PLEXION_TEST_LIMIT_SECONDS", "1200").getIntValue()))),
          watch ([this] { run(); })
    {
    }

    ~StuckTestWatch() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ending = true;
        }
        changed.notify_all();
        watch.join();
    }

    void OnTestStart (const ::testing::TestInfo& test) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        name = std::string (test.test_suite_name()) + "." + test.name();
        startedAt = std::chrono::steady_clock::now();
        running = true;
        changed.notify_all();
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        running = false;
        changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (!ending)
        {
            if (!running)
            {
                changed.wait (lock);
                continue;
            }
            const auto endsAt = startedAt + limit;
            const auto started = startedAt;
            if (changed.wait_until (lock, endsAt) == std::cv_status::timeout && running && startedAt == started)
            {
                std::fprintf (stderr, "\n%s ran longer than %lld s: the run is ended\n", name.c_str(),
                              (long long) std::chrono::duration_cast<std::chrono::seconds> (limit).count());
                std::fflush (stderr);
                std::abort();
            }
        }
    }

    const std::chrono::steady_clock::duration limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::chrono::steady_clock::time_point startedAt;
    bool running = false, ending = false;
    std::thread watch;
};

// Installs the watch for the rest of the run (gtest owns it from here).
inline void watchForStuckTests() { ::testing::UnitTest::GetInstance()->listeners().Append (new StuckTestWatch()); }
