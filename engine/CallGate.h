#pragma once

#include <atomic>
#include <thread>

// Lets calls through until it is closed; closing waits for the calls already
// through. A call counts itself and only then looks whether the gate is
// closed, and closing marks the gate and only then waits for the count to
// reach zero: a call either sees the mark or is waited for. Neither side
// takes a lock, so a thread of ours passes it without waiting.
class CallGate
{
public:
    // One call through the gate, for its scope; false when the gate was
    // closed (the call must then do nothing).
    class Pass
    {
    public:
        // A null gate lets every call through.
        explicit Pass (CallGate* g) noexcept
            : gate (g != nullptr && g->enter() ? g : nullptr), through (g == nullptr || gate != nullptr)
        {
        }
        ~Pass()
        {
            if (gate != nullptr)
                gate->leave();
        }
        explicit operator bool() const noexcept { return through; }
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        CallGate* const gate;
        const bool through;
    };

    // Closes the gate for good and waits for the calls under way.
    void close() noexcept
    {
        closed.store (true);
        for (; calls.load() != 0; std::this_thread::yield())
            if (auto* observer = closingWaits.load (std::memory_order_relaxed))
                observer();
    }

    // Tests hear when a close waits for calls under way: once in every round
    // of its wait, from inside it.
    static inline std::atomic<void (*)()> closingWaits {nullptr};

private:
    bool enter() noexcept
    {
        calls.fetch_add (1);
        if (!closed.load())
            return true;
        calls.fetch_sub (1);
        return false;
    }
    void leave() noexcept { calls.fetch_sub (1); }

    std::atomic<int> calls {0};
    std::atomic<bool> closed {false};
};
