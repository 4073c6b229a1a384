/*
 * Counts heap calls and mutex locks by replacing glibc's malloc family, free and
 * pthread_mutex_lock with wrappers that add to shared atomic totals before forwarding to glibc's
 * own code. A thread-local mode decides whether the calling thread's calls count. Each guard sets
 * that mode and restores it when it ends. A guard reads the totals when it starts and subtracts
 * them later. In sanitizer builds the wrappers are absent, so the totals stay zero.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <pthread.h>

namespace
{
// Bit 1 counts heap calls and bit 2 counts locks. A thread with mode 0 adds nothing to either
// total.
thread_local int guardMode = 0;
std::atomic<long> heapCount {0};
std::atomic<long> lockCount {0};

inline void countHeap()
{
    if ((guardMode & RealtimeGuard::allocationsOnly) != 0)
        heapCount.fetch_add (1, std::memory_order_relaxed);
}

inline void countLock()
{
    if ((guardMode & 2) != 0)
        lockCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// Saves the thread's mode so that a nested guard, such as an allocations-only one inside a full
// one, hands the outer mode back when it is destroyed.
RealtimeGuard::RealtimeGuard (Checks checks)
    : previousMode (guardMode), heapAtStart (heapCount.load()), locksAtStart (lockCount.load())
{
    guardMode = (int) checks;
}

RealtimeGuard::~RealtimeGuard() { guardMode = previousMode; }
long RealtimeGuard::heapCalls() const { return heapCount.load() - heapAtStart; }
long RealtimeGuard::lockCalls() const { return lockCount.load() - locksAtStart; }
long RealtimeGuard::allocations() { return heapCount.load(); }
long RealtimeGuard::locks() { return lockCount.load(); }

bool RealtimeGuard::isWorking()
{
    long heap = 0, locks = 0;
    {
        const RealtimeGuard probe;
        // Calling malloc through a volatile pointer makes it a real call. That malloc and its free
        // count 2 and the lock counts 1, so a build without the wrappers returns false.
        void* (*volatile allocate) (size_t) = &std::malloc;
        std::free (allocate (32));
        pthread_mutex_t mutex;
        pthread_mutex_init (&mutex, nullptr);
        pthread_mutex_lock (&mutex);
        pthread_mutex_unlock (&mutex);
        pthread_mutex_destroy (&mutex);
        heap = probe.heapCalls();
        locks = probe.lockCalls();
    }
    return heap == 2 && locks == 1;
}

#if PLEXION_REALTIME_GUARD_COUNTS
// glibc's own implementations, under their internal names.
extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    void* __libc_memalign (size_t, size_t) noexcept;
    void __libc_free (void*) noexcept;
    int plexionRealMutexLock (pthread_mutex_t*) noexcept;
}
// Binds this name to glibc's own lock entry, so the wrapper below forwards the call without
// calling itself.
__asm__(".symver plexionRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        countHeap();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countHeap();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        countHeap();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countHeap();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        countHeap();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }

    void free (void* p) noexcept
    {
        // Freeing null is not a heap call, so it is not counted.
        if (p != nullptr)
            countHeap();
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        countLock();
        return plexionRealMutexLock (mutex);
    }
}
#endif
