#include "RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local int guardMode = 0;
std::atomic<long> allocationCount {0};
std::atomic<long> lockCount {0};

constexpr std::size_t largerOf (std::size_t a, std::size_t b) { return a > b ? a : b; }

void* countedAlloc (std::size_t size)
{
    if ((guardMode & RealtimeGuard::allocationsOnly) != 0)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    if ((guardMode & RealtimeGuard::allocationsOnly) != 0)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    void* p = nullptr;
    if (posix_memalign (&p, largerOf ((std::size_t) align, sizeof (void*)), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

RealtimeGuard::RealtimeGuard (Checks checks) : previous (guardMode) { guardMode = (int) checks; }
RealtimeGuard::~RealtimeGuard() { guardMode = previous; }
long RealtimeGuard::allocations() { return allocationCount.load(); }
long RealtimeGuard::locks() { return lockCount.load(); }

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if ! PLEXION_REALTIME_SANITIZER
// Every mutex lock taken on a guarded thread is counted, then passed on.
// (RealtimeSanitizer intercepts the same function and reports locks itself.)
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFn = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if ((guardMode & 2) != 0)
        lockCount.fetch_add (1, std::memory_order_relaxed);
    return real (mutex);
}
#endif
