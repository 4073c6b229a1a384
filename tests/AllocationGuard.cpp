/*
 * Counts heap allocations and mutex locks made by the current thread while any AllocationGuard is
 * alive on it. On glibc, malloc, calloc, realloc and pthread_mutex_lock are replaced by versions
 * that bump thread-local counters when armed and then forward to the library's own functions; free
 * is never counted. Guards nest through a depth counter, each reporting only what happened since
 * its construction. Elsewhere isSupported returns false and the counters never move.
 */
#include "AllocationGuard.h"

#include <cstddef>
#include <cstdlib> // defines __GLIBC__ where it applies

namespace
{
// Thread-local, so work on other threads never counts.
thread_local int armedDepth = 0;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

inline void noteAllocation() noexcept
{
    if (armedDepth > 0)
        ++allocationCount;
}
} // namespace

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <pthread.h>

namespace
{
using MutexLockFunction = int (*) (pthread_mutex_t*);

// The library's own entry behind this executable's hook, looked up once.
MutexLockFunction realMutexLock = nullptr;

MutexLockFunction findRealMutexLock()
{
    // RTLD_NEXT finds the next definition after this executable's hook, that is the library's; it
    // is cached after the first lookup.
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return realMutexLock;
}
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        // Every realloc counts, even one that shrinks a block.
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p) { __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (armedDepth > 0)
            ++lockCount;
        return findRealMutexLock() (mutex);
    }
}

bool AllocationGuard::isSupported() { return true; }
#else
bool AllocationGuard::isSupported() { return false; }
#endif

AllocationGuard::AllocationGuard()
{
    // Starting points are recorded so nested guards each report only their own span.
    allocationsAtStart = allocationCount;
    locksAtStart = lockCount;
    ++armedDepth;
}

AllocationGuard::~AllocationGuard() { --armedDepth; }

long AllocationGuard::allocations() const { return allocationCount - allocationsAtStart; }

long AllocationGuard::locks() const { return lockCount - locksAtStart; }
