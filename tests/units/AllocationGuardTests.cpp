#include <gtest/gtest.h>

#include "AllocationGuard.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace
{
int* volatile sink = nullptr;
float* volatile floatSink = nullptr;
} // namespace

// The guard itself must see what it is meant to catch.
TEST (AllocationGuard, SeesAllocationsAndLocks)
{
    if (!AllocationGuard::isSupported())
        GTEST_SKIP();

    juce::CriticalSection section;
    std::mutex mutex;
    {
        AllocationGuard guard;
        sink = new int (3); // stored through a volatile pointer, so never elided
        delete sink;
        EXPECT_EQ (guard.allocations(), 1);
        juce::HeapBlock<float> block (16); // malloc, not operator new
        floatSink = block.get();
        {
            const juce::ScopedLock sl (section);
        }
        {
            std::lock_guard<std::mutex> lock (mutex);
        }
        EXPECT_GE (guard.allocations(), 2);
        EXPECT_GE (guard.locks(), 2);
    }
    {
        AllocationGuard guard;
        int x = 3;
        juce::ignoreUnused (x);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
}
