#include <gtest/gtest.h>

#include "TestSupport.h"

#include "engine/BoardChangeLock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Threads that take the lock in a set order and note the order they got it.
struct Turns
{
    void take (BoardChangeLock& lock, BoardChangeLock::Turn turn, char name)
    {
        threads.emplace_back (
            [&lock, turn, name, this]
            {
                lock.enter (turn);
                {
                    const std::lock_guard<std::mutex> l (mutex);
                    order += name;
                }
                lock.exit();
            });
    }
    void join()
    {
        for (auto& t : threads)
            t.join();
    }
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::string order;
};
} // namespace

// Changes go in the order they asked; a save goes before the changes still
// waiting, after saves that asked before it.
TEST (BoardChangeLock, ChangesInTheOrderAskedAndSavesBeforeWaitingChanges)
{
    BoardChangeLock lock;
    lock.enter();
    Turns turns;
    int waiting = 0;
    for (auto [turn, name] : {std::pair {BoardChangeLock::Turn::change, 'a'},
                              {BoardChangeLock::Turn::change, 'b'},
                              {BoardChangeLock::Turn::save, 'S'},
                              {BoardChangeLock::Turn::change, 'c'},
                              {BoardChangeLock::Turn::save, 'T'}})
    {
        turns.take (lock, turn, name);
        ++waiting;
        ASSERT_TRUE (waitOffTheMessageThread ([&] { return lock.getNumWaiting() == waiting; }));
    }
    lock.exit();
    turns.join();
    EXPECT_EQ (turns.order, "STabc");
}

// The holder takes it again (a save loads a program change; the editor holds
// it around unit changes); others, and tryEnter elsewhere, wait until the
// outermost exit.
TEST (BoardChangeLock, TheHolderTakesItAgain)
{
    BoardChangeLock lock;
    EXPECT_FALSE (lock.isHeldByCurrentThread());
    lock.enter (BoardChangeLock::Turn::save);
    lock.enter();
    EXPECT_TRUE (lock.tryEnter());
    EXPECT_TRUE (lock.isHeldByCurrentThread());

    std::atomic<bool> tried {false}, taken {false};
    std::thread other (
        [&]
        {
            tried = !lock.tryEnter();
            lock.enter();
            taken = true;
            lock.exit();
        });
    ASSERT_TRUE (waitOffTheMessageThread ([&] { return tried.load() && lock.getNumWaiting() == 1; }));
    lock.exit();
    lock.exit();
    EXPECT_FALSE (taken.load());
    lock.exit();
    other.join();
    EXPECT_TRUE (taken.load());
    EXPECT_FALSE (lock.isHeldByCurrentThread());
    EXPECT_TRUE (lock.tryEnter());
    lock.exit();
}

// A thread may hold the locks of many processors at once (a host that restores
// each of its instances inside another's change): each one it holds it may
// take again, and once it lets go another thread takes it.
TEST (BoardChangeLock, AThreadHoldsManyLocks)
{
    std::array<BoardChangeLock, 12> locks;
    for (auto& lock : locks)
        lock.enter();
    for (auto& lock : locks)
    {
        EXPECT_TRUE (lock.isHeldByCurrentThread());
        EXPECT_TRUE (lock.tryEnter()) << "the holder could not take it again";
        lock.exit();
    }
    for (auto& lock : locks)
        lock.exit();

    std::thread other (
        [&]
        {
            for (auto& lock : locks)
            {
                EXPECT_TRUE (lock.tryEnter());
                lock.exit();
            }
        });
    other.join();
}
