#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A table of listeners that calls them without a lock and lets each be
// removed at any time, for the listeners that JUCE would keep in a list whose
// lock it holds while it calls them (and, right after, the host), or in a
// list it reads without any lock while another thread may change it:
// - a call walks the table without any lock and never waits, so the host's
//   threads (the audio thread among them) are never held up by it;
// - adding waits for nothing but another change of the table, and never
//   fails: a full table is replaced by a larger one;
// - removing waits only for the calls already under way; once it returns, no
//   call reaches the listener, so its owner may be freed. Never from inside
//   one of the table's own calls.
template <typename ListenerType> class ListenerTable
{
public:
    using Listener = ListenerType;

    // Room for a few listeners; a full table is replaced by one twice its
    // size.
    static constexpr int initialCapacity = 8;

    ListenerTable()
    {
        tables.push_back (std::make_unique<Table> ((size_t) initialCapacity));
        current.store (tables.back().get());
    }

    // Adds a listener once (adding it again changes nothing).
    void add (Listener& listener)
    {
        const std::lock_guard<std::mutex> lock (changing);
        auto& table = *current.load();
        std::atomic<Listener*>* free = nullptr;
        for (size_t i = 0; i < table.size; ++i)
        {
            const auto* present = table.entries[i].load();
            if (present == &listener)
                return;
            if (present == nullptr && free == nullptr)
                free = &table.entries[i];
        }
        if (free != nullptr)
        {
            free->store (&listener);
            return;
        }

        // Full: a table twice the size, with the same entries and this one,
        // takes its place for the calls that begin from now on.
        auto larger = std::make_unique<Table> (table.size * 2);
        for (size_t i = 0; i < table.size; ++i)
            larger->entries[i].store (table.entries[i].load());
        larger->entries[table.size].store (&listener);
        current.store (larger.get());
        tables.push_back (std::move (larger));
    }

    void remove (Listener& listener)
    {
        const std::lock_guard<std::mutex> lock (changing);
        bool found = false;
        auto& table = *current.load();
        for (size_t i = 0; i < table.size; ++i)
            if (table.entries[i].load() == &listener)
            {
                table.entries[i].store (nullptr);
                found = true;
            }
        if (!found)
            return;

        // Calls that began before the entry was cleared counted themselves in
        // the epoch now left; later ones see the cleared entry.
        const unsigned left = epoch.fetch_add (1);
        while (callsUnderWay[left & 1].load() != 0)
            std::this_thread::yield();
    }

    // Calls call (Listener&) for each listener in the table.
    template <typename Call> void forEach (Call&& call) noexcept
    {
        // A call counts itself in the epoch it read, and reads the table only
        // once it has seen that the epoch did not move meanwhile: a removal
        // that moved the epoch after it cleared its entry then waits for it,
        // or the call sees the cleared entry.
        unsigned seen = epoch.load();
        for (;;)
        {
            if (auto* pause = pauseBeforeCounting.load (std::memory_order_relaxed))
                pause();
            callsUnderWay[seen & 1].fetch_add (1);
            const unsigned now = epoch.load();
            if (now == seen)
                break;
            callsUnderWay[seen & 1].fetch_sub (1);
            seen = now;
        }
        const auto& table = *current.load();
        if (auto* pause = pauseInCall.load (std::memory_order_relaxed))
            pause();
        for (size_t i = 0; i < table.size; ++i)
            if (auto* listener = table.entries[i].load())
                call (*listener);
        callsUnderWay[seen & 1].fetch_sub (1);
    }

    int getCapacity() const noexcept { return (int) current.load()->size; }

    // Tests hold a call between its reading of the epoch and its counting of
    // itself there, the moment a removal may move the epoch under it.
    static inline std::atomic<void (*)()> pauseBeforeCounting {nullptr};
    // Tests hold a call inside the table: counted, its table read, before
    // it calls the first listener.
    static inline std::atomic<void (*)()> pauseInCall {nullptr};

private:
    struct Table
    {
        explicit Table (size_t n) : size (n), entries (std::make_unique<std::atomic<Listener*>[]> (n))
        {
            for (size_t i = 0; i < size; ++i)
                entries[i].store (nullptr);
        }
        const size_t size;
        std::unique_ptr<std::atomic<Listener*>[]> entries;
    };

    // The table calls read. One that was replaced (by a larger one, with the
    // same entries) stays until the end: a call may still walk it, and every
    // call that does began before any later removal, which waits for it.
    std::atomic<Table*> current {nullptr};
    std::vector<std::unique_ptr<Table>> tables;
    std::atomic<unsigned> epoch {0};
    std::array<std::atomic<int>, 2> callsUnderWay {};
    // Changes of the table, one at a time (never taken by a call).
    std::mutex changing;
};
