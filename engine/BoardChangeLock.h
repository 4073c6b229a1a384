#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Puts one processor's board changes in the order they were asked for, and
// lets a save in before the changes still waiting.
//
// A change waits for the changes that asked before it, in that order (a
// plain mutex lets a thread that asks again and again go first for ever). A
// save needs one whole board, not a particular one: it waits only for the
// change under way (and saves that asked before it), never for changes that
// are still waiting, let alone for those asked after it began.
//
// A thread that holds the lock may take it again (a save loads the program
// asked before it; the editor's patching holds it around unit changes): it
// knows so from a mark it keeps itself, never from a thread id.
class BoardChangeLock
{
public:
    enum class Turn
    {
        change,
        save
    };

    BoardChangeLock() = default;

    void enter (Turn turn = Turn::change);
    void exit();
    // Takes the lock only when nobody holds it or waits for it.
    bool tryEnter();
    bool isHeldByCurrentThread() const noexcept;
    // For the holder: whether its next exit lets the lock go.
    bool isLastExit() const noexcept { return depth == 1; }
    // Threads waiting for their turn (for tests that line changes up).
    int getNumWaiting() const;

private:
    mutable std::mutex mutex;
    std::condition_variable turnChanged;
    bool held = false;
    // Tickets of changes and of saves in the order they asked, and the next
    // one of each to go.
    std::uint64_t nextTicket = 0, nextServed = 0, nextSave = 0, nextSaveServed = 0;
    // How often the holder entered (touched by the holder only).
    int depth = 0;

    BoardChangeLock (const BoardChangeLock&) = delete;
    BoardChangeLock& operator= (const BoardChangeLock&) = delete;
};
