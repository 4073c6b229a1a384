#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Takes lock, trying again until deadline: ThreadSanitizer follows a loop of
// tries, not the standard library's timed lock. waiting counts the callers in
// the loop meanwhile. False, the lock not taken, once the deadline passed.
template <typename Mutex>
bool tryLockUntil (Mutex& lock, std::chrono::steady_clock::time_point deadline, std::atomic<int>& waiting)
{
    if (lock.try_lock())
        return true;
    ++waiting;
    while (!lock.try_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            --waiting;
            return false;
        }
        std::this_thread::yield();
    }
    --waiting;
    return true;
}
