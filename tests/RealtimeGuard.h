#pragma once

// Under RealtimeSanitizer, AddressSanitizer or ThreadSanitizer the sanitizer
// owns the allocator and lock entry points: the guard then counts nothing.
#if PLEXION_REALTIME_SANITIZER || PLEXION_THREAD_SANITIZER || defined(__SANITIZE_ADDRESS__)
#define PLEXION_REALTIME_GUARD_COUNTS 0
#else
#define PLEXION_REALTIME_GUARD_COUNTS 1
#endif

// For tests that check the guard itself or rely on its counts alone.
#define SKIP_UNLESS_REALTIME_GUARD_COUNTS()                                                                                      \
    if (!RealtimeGuard::counts)                                                                                                  \
    GTEST_SKIP() << "a sanitizer checks this build instead"

// Counts heap calls (malloc and its kin, where operator new and JUCE's heap
// blocks end) and mutex locks made on the calling thread while a guard is
// alive. The test executable interposes glibc's entry points to count them.
// Under RealtimeSanitizer the sanitizer owns those entry points and reports
// violations itself; the counts then stay at zero.
class RealtimeGuard
{
public:
    enum Checks
    {
        allocationsOnly = 1,
        allocationsAndLocks = 3
    };

    static constexpr bool counts = PLEXION_REALTIME_GUARD_COUNTS != 0;

    explicit RealtimeGuard (Checks checks = allocationsAndLocks);
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    // Calls counted since this guard started.
    long heapCalls() const;
    long lockCalls() const;

    // Totals counted on guarded threads since the program started.
    static long allocations();
    static long locks();

    // Whether the counting works in this build (a call that surely allocates
    // and locks is counted).
    static bool isWorking();

private:
    int previousMode;
    long heapAtStart, locksAtStart;
};
