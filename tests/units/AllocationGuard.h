#pragma once

// Counts heap allocations (malloc and everything built on it: new, JUCE's
// heap blocks) and mutex locks made by the current thread while a guard is
// alive. The counting wrappers live in AllocationGuard.cpp.
struct AllocationGuard
{
    AllocationGuard();
    ~AllocationGuard();

    int allocations() const;
    int locks() const;

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;
};
