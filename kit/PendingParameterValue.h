#pragma once

#include "kit/SharedTick.h"

#include <atomic>
#include <functional>

// Hands a host parameter's value from whatever thread reports it (the audio
// thread in VST3, CVWriter's timer thread) to the message thread. post() only
// stores atomics, so it never locks or allocates. While started, the shared
// tick looks at it: the newest value is applied once delayMs have passed since
// the first post that found nothing pending, so a burst of changes is applied
// once, and a steady stream of changes (host automation) is applied every
// delayMs or so with its newest value, never more often than once a tick.
class PendingParameterValue : private SharedTick::Client
{
public:
    PendingParameterValue (int delayMs, std::function<void (float)> apply);
    ~PendingParameterValue() override;

    // Message thread: watched from bind time on, until unbind (a value still
    // pending is dropped).
    void start();
    void stop();

    // Any thread.
    void post (float value) noexcept;
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

private:
    void sharedTick (juce::uint32 now) override;

    const int delayMs;
    std::function<void (float)> apply;
    std::atomic<float> value {0.0f};
    std::atomic<juce::uint32> postedAt {0};
    std::atomic<bool> pending {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingParameterValue)
};
