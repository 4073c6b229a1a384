#pragma once

// Counts heap calls (malloc and friends, which operator new and JUCE's
// HeapBlock both end in) and mutex locks made by the current thread while a
// RealtimeGuard is alive. The test executable interposes glibc's entry points
// and forwards to glibc's own implementations. The definitions are weak so
// that several test files may include this header.

#include <cstddef>
#include <cstdlib>
#include <pthread.h>

extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    void* __libc_memalign (size_t, size_t) noexcept;
    void __libc_free (void*) noexcept;
    int plexionRealLock (pthread_mutex_t*) noexcept;
}

// pthread_mutex_lock itself is replaced below; reach glibc's under its
// internal name (the same function).
__asm__(".symver plexionRealLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace realtime_guard
{
__attribute__ ((weak)) __thread int armed = 0;
__attribute__ ((weak)) __thread long heapCalls = 0;
__attribute__ ((weak)) __thread long lockCalls = 0;
} // namespace realtime_guard

extern "C"
{
    __attribute__ ((weak)) void* malloc (size_t size) noexcept
    {
        realtime_guard::heapCalls += realtime_guard::armed;
        return __libc_malloc (size);
    }

    __attribute__ ((weak)) void* calloc (size_t count, size_t size) noexcept
    {
        realtime_guard::heapCalls += realtime_guard::armed;
        return __libc_calloc (count, size);
    }

    __attribute__ ((weak)) void* realloc (void* p, size_t size) noexcept
    {
        realtime_guard::heapCalls += realtime_guard::armed;
        return __libc_realloc (p, size);
    }

    __attribute__ ((weak)) void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        realtime_guard::heapCalls += realtime_guard::armed;
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((weak)) int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        realtime_guard::heapCalls += realtime_guard::armed;
        *out = __libc_memalign (alignment, size);
        return *out != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }

    __attribute__ ((weak)) void free (void* p) noexcept
    {
        if (p != nullptr)
            realtime_guard::heapCalls += realtime_guard::armed;
        __libc_free (p);
    }

    __attribute__ ((weak)) int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        realtime_guard::lockCalls += realtime_guard::armed;
        return plexionRealLock (mutex);
    }
}

// Counts the current thread's heap calls and mutex locks for its lifetime.
struct RealtimeGuard
{
    RealtimeGuard()
    {
        heapAtStart = realtime_guard::heapCalls;
        locksAtStart = realtime_guard::lockCalls;
        realtime_guard::armed = 1;
    }

    ~RealtimeGuard() { realtime_guard::armed = 0; }

    long heapCalls() const { return realtime_guard::heapCalls - heapAtStart; }
    long lockCalls() const { return realtime_guard::lockCalls - locksAtStart; }

    // Whether the interposed functions are the ones in use (a call that
    // surely allocates and locks is counted).
    static bool isWorking()
    {
        long heap = 0, locks = 0;
        {
            RealtimeGuard probe;
            void* (*volatile allocate) (size_t) = &std::malloc;
            std::free (allocate (32));
            pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
            pthread_mutex_lock (&mutex);
            pthread_mutex_unlock (&mutex);
            heap = probe.heapCalls();
            locks = probe.lockCalls();
        }
        return heap == 2 && locks == 1;
    }

    long heapAtStart = 0, locksAtStart = 0;
};
