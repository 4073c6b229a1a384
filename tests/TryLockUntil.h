#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#endif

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

// A lock a test host holds around its calls into the plug-in and takes in its
// callbacks, whose callbacks give up only when the process is stuck, never
// after a time: a loaded machine (ThreadSanitizer on two busy cores beside a
// build) can stretch a call that waits for nobody to any length.
//
// The process is stuck when the thread holding the lock waits for something
// that only the callbacks waiting for the lock could let go of:
// - every thread but those callbacks slept through two looks in a row
//   (waited in the kernel for a lock, a condition or an event, and did not
//   run in between, so that all of them slept at the same moment; reading
//   the disk does not count), or
// - a callback spent spinBudget of its own processor time while the holder
//   did not run (a thread that spins, waiting for a callback, keeps the
//   process awake). On a busy machine the holder, when it can go on, runs
//   as often as the callback spinning beside it.
// Elsewhere than on Linux a callback gives up after spinBudget.
class StuckHostLock
{
public:
    static constexpr std::chrono::seconds spinBudget {10};

    // The host's thread, around its call: takes the lock and names itself its
    // holder.
    class Hold
    {
    public:
        explicit Hold (StuckHostLock& l) : owner (l)
        {
            owner.lock.lock();
            owner.holder = threadId();
        }
        ~Hold()
        {
            owner.holder = 0;
            owner.lock.unlock();
        }
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        StuckHostLock& owner;
    };

    // A callback: takes the lock, or gives up (false) once the process is
    // stuck. The caller exits.
    bool enter()
    {
        const int self = threadId();
        if (lock.try_lock())
        {
            holder = self;
            return true;
        }
        // A host lock is not re-entrant: its holder calling back into it
        // waits for itself.
        if (holder.load() == self)
            return false;
        const Waiter waiter (*this, self);
        int holderBefore = holder.load();
        auto before = lookAtThreads();
        long long holderRan = ranBy (before, holderBefore), spentFrom = cpuTimeOfThisThread();
        while (!lock.try_lock())
        {
            std::this_thread::yield();
            const int holderNow = holder.load();
            auto after = lookAtThreads();
            if (const auto ran = ranBy (after, holderNow); holderNow != holderBefore || ran != holderRan)
            {
                holderRan = ran;
                spentFrom = cpuTimeOfThisThread();
            }
            // The same holder, asleep all along with every thread but the
            // callbacks waiting for it, cannot let go.
            if (holderNow != 0 && holderNow == holderBefore && sleptThroughout (before, after, waitingNow(), holderNow))
                return false;
            if (cpuTimeOfThisThread() - spentFrom >= std::chrono::nanoseconds (spinBudget).count())
                return false;
            before = std::move (after);
            holderBefore = holderNow;
        }
        holder = self;
        return true;
    }
    void exit()
    {
        holder = 0;
        lock.unlock();
    }

    // Callbacks waiting for the lock now.
    int numWaiting() const { return waiting.load(); }

private:
    struct ThreadLook
    {
        int id;
        bool asleep;
        long long ranNs;
    };

    static int threadId()
    {
#if defined(__linux__)
        return (int) syscall (SYS_gettid);
#else
        return 0;
#endif
    }

    static long long cpuTimeOfThisThread()
    {
#if defined(__linux__)
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
#else
        return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
    }

    // Every thread of the process: whether it sleeps, and how long it has run.
    static std::vector<ThreadLook> lookAtThreads()
    {
        std::vector<ThreadLook> looks;
#if defined(__linux__)
        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
            {
                const int id = std::atoi (entry->d_name);
                if (id <= 0)
                    continue;
                const std::string folder = std::string ("/proc/self/task/") + entry->d_name;
                std::ifstream stat (folder + "/stat"), schedule (folder + "/schedstat");
                std::string line;
                long long ran = 0;
                // "id (name) state ...": the name may hold anything but the
                // last ')'. A thread that ended meanwhile is left out.
                if (!std::getline (stat, line) || !(schedule >> ran))
                    continue;
                const auto nameEnd = line.rfind (')');
                if (nameEnd == std::string::npos || nameEnd + 2 >= line.size())
                    continue;
                looks.push_back ({id, line[nameEnd + 2] == 'S', ran});
            }
            closedir (dir);
        }
#endif
        return looks;
    }

    static long long ranBy (const std::vector<ThreadLook>& looks, int id)
    {
        for (const auto& look : looks)
            if (look.id == id)
                return look.ranNs;
        return -1;
    }

    // Whether every thread but those left out (the holder never is) slept in
    // both looks without running in between. A thread that began or ended
    // meanwhile ran.
    static bool sleptThroughout (const std::vector<ThreadLook>& before, const std::vector<ThreadLook>& after,
                                 const std::vector<int>& leftOut, int holderId)
    {
        if (after.empty() || before.size() != after.size())
            return false;
        for (const auto& now : after)
        {
            if (now.id != holderId && std::find (leftOut.begin(), leftOut.end(), now.id) != leftOut.end())
                continue;
            const auto then =
                std::find_if (before.begin(), before.end(), [&] (const ThreadLook& look) { return look.id == now.id; });
            if (then == before.end() || !then->asleep || !now.asleep || then->ranNs != now.ranNs)
                return false;
        }
        return true;
    }

    // A callback in its wait, for its scope.
    struct Waiter
    {
        Waiter (StuckHostLock& l, int thread) : owner (l), id (thread)
        {
            const std::lock_guard<std::mutex> hold (owner.waitersLock);
            owner.waiters.push_back (id);
            ++owner.waiting;
        }
        ~Waiter()
        {
            const std::lock_guard<std::mutex> hold (owner.waitersLock);
            owner.waiters.erase (std::find (owner.waiters.begin(), owner.waiters.end(), id));
            --owner.waiting;
        }
        StuckHostLock& owner;
        const int id;
    };
    std::vector<int> waitingNow()
    {
        const std::lock_guard<std::mutex> hold (waitersLock);
        return waiters;
    }

    std::mutex lock;
    std::atomic<int> holder {0}, waiting {0};
    std::mutex waitersLock;
    std::vector<int> waiters;
};
