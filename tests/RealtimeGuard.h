#pragma once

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
