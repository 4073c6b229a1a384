#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// Gestures that the audio thread tells the host, in the order they were
// asked. Threads other than the audio thread push, one at a time, under a
// mutex the audio thread never takes; the audio thread takes them all at the
// start of a block without a lock and without allocating. A full queue (a host
// that runs no blocks while a thousand gestures are asked) refuses a push.
class GestureQueue
{
public:
    struct Gesture
    {
        int index = -1;
        bool starting = false;
    };
    static constexpr std::uint32_t capacity = 1024;

    // Any thread but the audio thread. False when the queue is full.
    bool push (Gesture gesture) noexcept
    {
        const std::lock_guard<std::mutex> lock (pushing);
        const auto w = written.load (std::memory_order_relaxed);
        if (w - read.load (std::memory_order_acquire) == capacity)
            return false;
        ring[w % capacity] = gesture;
        written.store (w + 1, std::memory_order_release);
        return true;
    }

    // Audio thread: calls tell (gesture) for every gesture waiting, oldest
    // first. A gesture pushed meanwhile is told now or at the next call.
    template <typename Tell> void takeAll (Tell&& tell) noexcept
    {
        auto r = read.load (std::memory_order_relaxed);
        const auto w = written.load (std::memory_order_acquire);
        if (r == w)
            return;
        for (; r != w; ++r)
            tell (ring[r % capacity]);
        read.store (r, std::memory_order_release);
    }

private:
    std::array<Gesture, capacity> ring {};
    std::atomic<std::uint32_t> written {0}, read {0};
    std::mutex pushing;
};
