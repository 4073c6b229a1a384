#pragma once

// Counts heap allocations (malloc, calloc, realloc and through them every
// operator new) and blocking mutex locks (pthread_mutex_lock, which
// juce::CriticalSection and std::mutex use) made by the current thread while
// a guard is alive. The counting hooks live in AllocationGuard.cpp and work
// with glibc; elsewhere the counts stay 0 and isSupported() is false.
//
//     AllocationGuard guard;
//     unit.process (buffer, side, midi);
//     EXPECT_EQ (guard.allocations(), 0);
//     EXPECT_EQ (guard.locks(), 0);
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    long allocations() const;
    long locks() const;

    static bool isSupported();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

private:
    long allocationsAtStart = 0;
    long locksAtStart = 0;
};
