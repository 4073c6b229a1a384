/*
 * Replaces the program's malloc-family functions and pthread_mutex_lock with wrappers that forward
 * to the C library. While an AllocationGuard is alive, they also bump counters that belong to the
 * calling thread. The guard's constructor zeroes both counters before it turns counting on, and
 * its destructor turns it off, so the accessors report only what this thread did since the latest
 * guard was made. free is forwarded without counting, so a new/delete pair adds one allocation.
 */
#include "AllocationGuard.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// The C library's own entry points, which the wrappers below forward to.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// These are thread-local, so allocations and locks on other threads never change this thread's
// counts.
thread_local bool counting = false;
thread_local int allocationCount = 0;
thread_local int lockCount = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}
} // namespace

AllocationGuard::AllocationGuard()
{
    allocationCount = 0;
    lockCount = 0;
    counting = true;
}

AllocationGuard::~AllocationGuard() { counting = false; }

int AllocationGuard::allocations() const { return allocationCount; }
int AllocationGuard::locks() const { return lockCount; }

extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countAllocation();
        // Each call counts as one allocation whatever p and size are, a shrink included.
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        // On failure this returns ENOMEM and leaves *result as it was.
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free (void* p) { __libc_free (p); }

    // Every mutex lock of the program passes here on its way to the C library.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using LockFunction = int (*) (pthread_mutex_t*);
        // The next pthread_mutex_lock definition after this one is looked up on the first call and
        // kept for later calls.
        static LockFunction next = nullptr;
        if (next == nullptr)
            next = (LockFunction)dlsym (RTLD_NEXT, "pthread_mutex_lock");
        // This is counted before the lock is taken, so a call that then blocks still counts.
        if (counting)
            ++lockCount;
        return next (mutex);
    }
}
