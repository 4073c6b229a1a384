#include "kit/PendingParameterValue.h"

namespace
{
// The poll runs a little faster than the shortest delay so that a value is
// applied at most a few milliseconds after its delay ends.
constexpr int pollIntervalMs = 5;
} // namespace

PendingParameterValue::PendingParameterValue (int delay, std::function<void (float)> applyValue)
    : delayMs (delay), apply (std::move (applyValue))
{
}

PendingParameterValue::~PendingParameterValue() { stopTimer(); }

void PendingParameterValue::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    startTimer (pollIntervalMs);
}

void PendingParameterValue::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    pending.store (false, std::memory_order_release);
}

void PendingParameterValue::post (float newValue) noexcept
{
    value.store (newValue, std::memory_order_relaxed);
    postedAt.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
}

void PendingParameterValue::timerCallback()
{
    if (!pending.load (std::memory_order_acquire))
        return;
    const auto elapsed = juce::Time::getMillisecondCounter() - postedAt.load (std::memory_order_relaxed);
    if ((int) elapsed < delayMs)
        return;
    // Cleared before reading the value: a post that lands after this point
    // raises the flag again and is applied on a later tick.
    pending.store (false, std::memory_order_release);
    if (apply)
        apply (value.load (std::memory_order_relaxed));
}
