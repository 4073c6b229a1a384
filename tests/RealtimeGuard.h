#pragma once

// Counts heap allocations and mutex locks made on the calling thread while a
// guard is alive. The test executable replaces the global allocation functions
// and interposes pthread_mutex_lock to do the counting.
class RealtimeGuard
{
public:
    enum Checks
    {
        allocationsOnly = 1,
        allocationsAndLocks = 3
    };

    explicit RealtimeGuard (Checks checks = allocationsAndLocks);
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    // Totals counted on guarded threads since the program started.
    static long allocations();
    static long locks();

private:
    int previous;
};
