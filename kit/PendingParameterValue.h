#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// Hands a host parameter's value from whatever thread reports it (the audio
// thread in VST3, CVWriter's timer thread) to the message thread. post() only
// stores atomics, so it never locks or allocates; a message-thread timer,
// started when the widget binds, applies the newest value once delayMs have
// passed since the last post, so a burst of changes is applied once.
class PendingParameterValue : private juce::Timer
{
public:
    PendingParameterValue (int delayMs, std::function<void (float)> apply);
    ~PendingParameterValue() override;

    // Message thread: start polling at bind time, stop at unbind (a value
    // still pending is dropped).
    void start();
    void stop();

    // Any thread.
    void post (float value) noexcept;
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

private:
    void timerCallback() override;

    const int delayMs;
    std::function<void (float)> apply;
    std::atomic<float> value {0.0f};
    std::atomic<juce::uint32> postedAt {0};
    std::atomic<bool> pending {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingParameterValue)
};
