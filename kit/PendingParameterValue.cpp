#include "kit/PendingParameterValue.h"

PendingParameterValue::PendingParameterValue (int delay, std::function<void (float)> applyValue)
    : delayMs (delay), apply (std::move (applyValue))
{
}

PendingParameterValue::~PendingParameterValue()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        SharedTick::getInstance().remove (*this);
}

void PendingParameterValue::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    SharedTick::getInstance().add (*this);
}

void PendingParameterValue::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    SharedTick::getInstance().remove (*this);
    pending.store (false, std::memory_order_release);
}

void PendingParameterValue::post (float newValue) noexcept
{
    value.store (newValue, std::memory_order_relaxed);
    // The delay counts from the first change that found nothing pending, not
    // from the last one: a stream of changes keeps moving the widget.
    if (!pending.load (std::memory_order_acquire))
    {
        postedAt.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
        pending.store (true, std::memory_order_release);
    }
}

void PendingParameterValue::sharedTick (juce::uint32 now)
{
    if (!pending.load (std::memory_order_acquire))
        return;
    if ((int) (now - postedAt.load (std::memory_order_relaxed)) < delayMs)
        return;
    // Cleared before reading the value: a post that lands after this point
    // raises the flag again and is applied on a later tick.
    pending.store (false, std::memory_order_release);
    if (apply)
        apply (value.load (std::memory_order_relaxed));
}
