/*
 * Implements BoardChangeLock's ticketed turns. Each caller draws a ticket from the change counter
 * or the save counter and waits on the condition variable until the lock is free and its ticket is
 * next. Changes also wait until no save is pending. Reentry is recognised through a thread-local
 * list of held locks, and depth counts nested entries.
 */
#include "engine/BoardChangeLock.h"

#include <algorithm>
#include <vector>

namespace
{
// The board change locks the calling thread holds: a mark each thread keeps
// for itself. A thread holds the locks of a few processors at most; the list
// grows when it holds more (the audio thread never takes one).
struct HeldLocks
{
    std::vector<const BoardChangeLock*> locks;

    bool contains (const BoardChangeLock* lock) const noexcept
    {
        return std::find (locks.begin(), locks.end(), lock) != locks.end();
    }
    void add (const BoardChangeLock* lock) { locks.push_back (lock); }
    void remove (const BoardChangeLock* lock) noexcept
    {
        if (const auto it = std::find (locks.begin(), locks.end(), lock); it != locks.end())
            locks.erase (it);
    }
};

// Kept per thread, so looking a lock up in it tells whether this thread holds it, without
// comparing thread ids.
thread_local HeldLocks heldByThisThread;
} // namespace

bool BoardChangeLock::isHeldByCurrentThread() const noexcept { return heldByThisThread.contains (this); }

void BoardChangeLock::enter (Turn turn)
{
    if (isHeldByCurrentThread())
    {
        // Only the holder touches depth, so no mutex is needed here.
        ++depth;
        return;
    }

    std::unique_lock<std::mutex> lock (mutex);
    if (turn == Turn::save)
    {
        const auto ticket = nextSave++;
        turnChanged.wait (lock, [this, ticket] { return !held && nextSaveServed == ticket; });
        ++nextSaveServed;
    }
    else
    {
        const auto ticket = nextTicket++;
        // For example, if changes with tickets 3 and 4 are waiting when a save asks, nextSave runs
        // ahead of nextSaveServed until the save is admitted, so ticket 3 waits behind the save.
        turnChanged.wait (lock, [this, ticket] { return !held && nextSaveServed == nextSave && nextServed == ticket; });
        ++nextServed;
    }
    held = true;
    depth = 1;
    heldByThisThread.add (this);
}

bool BoardChangeLock::tryEnter()
{
    if (isHeldByCurrentThread())
    {
        ++depth;
        return true;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    // The lock is taken only if it is free and nobody is waiting; the ticket is then drawn and
    // served at once, so no waiting caller is overtaken.
    if (held || nextSaveServed != nextSave || nextServed != nextTicket)
        return false;
    ++nextTicket;
    ++nextServed;
    held = true;
    depth = 1;
    heldByThisThread.add (this);
    return true;
}

void BoardChangeLock::exit()
{
    if (--depth > 0)
        return;
    heldByThisThread.remove (this);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        held = false;
    }
    // notify_all is used because waiters check different tickets; only the one whose turn has come
    // proceeds.
    turnChanged.notify_all();
}

int BoardChangeLock::getNumWaiting() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The holder has already been served, so only threads still waiting are counted.
    return (int) (nextTicket - nextServed + nextSave - nextSaveServed);
}
