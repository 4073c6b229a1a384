#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The listeners of one host parameter that belong to this program: the unit
// bound to it and the widgets that show it.
//
// JUCE keeps a parameter's listeners in a list whose lock it holds while it
// calls them and, right after them, the host (the format wrapper's listener).
// Adding or removing a listener there waits for whatever the host does in its
// callback, and a host may wait there for a lock of its own, the very lock it
// holds while it asks for a save or processes a block. Ours live in a fixed
// table instead, which the parameter's one JUCE listener calls from:
// - a call walks the table without any lock and never waits, so the host's
//   threads (the audio thread among them) are never held up by it;
// - adding waits for nothing but another change of the table, and never
//   fails: a full table is replaced by a larger one;
// - removing waits only for the calls already under way, which touch atomics
//   and never wait themselves; once it returns, no call reaches the listener,
//   so its owner may be freed.
class ParameterListeners
{
public:
    using Listener = juce::AudioProcessorParameter::Listener;

    // Room for the unit bound to a parameter and the controls of an editor
    // that shows it; a full table is replaced by one twice its size.
    static constexpr int initialCapacity = 8;

    ParameterListeners();

    // Adds a listener once (adding it again changes nothing).
    void add (Listener& listener);
    // Never from inside one of the table's calls.
    void remove (Listener& listener);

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
        explicit Table (size_t n);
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
