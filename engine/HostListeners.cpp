#include "engine/HostListeners.h"

HostListeners::HostListeners (juce::AudioProcessor& owner, bool valuesThroughTheAudioThread)
    : processor (owner), throughAudioThread (valuesThroughTheAudioThread)
{
    for (auto& word : waiting)
        word.store (0);
}

void HostListeners::valueChanged (int index, float value)
{
    table.forEach ([&] (Listener& l) { l.audioProcessorParameterChanged (&processor, index, value); });
}

void HostListeners::gestureChanged (int index, bool starting)
{
    table.forEach (
        [&] (Listener& l)
        {
            if (starting)
                l.audioProcessorParameterChangeGestureBegin (&processor, index);
            else
                l.audioProcessorParameterChangeGestureEnd (&processor, index);
        });
}

void HostListeners::changed (const Listener::ChangeDetails& details)
{
    table.forEach ([&] (Listener& l) { l.audioProcessorChanged (&processor, details); });
}

void HostListeners::waitForTheAudioThread (int index) noexcept
{
    if (!throughAudioThread || !juce::isPositiveAndBelow (index, (int) (numWords * 64)))
        return;
    waiting[(size_t) index / 64].fetch_or (std::uint64_t {1} << (index % 64));
    anyWaiting.store (true);
}

void HostListeners::handWaitingValues() noexcept
{
    // The flag goes first: a value marked meanwhile sets it again and is
    // handed now or at the next block.
    if (!anyWaiting.exchange (false))
        return;
    const auto& parameters = processor.getParameters();
    for (size_t w = 0; w < numWords; ++w)
        for (auto bits = waiting[w].exchange (0); bits != 0; bits &= bits - 1)
        {
            const int index = (int) w * 64 + __builtin_ctzll (bits);
            if (auto* parameter = parameters[index])
                valueChanged (index, parameter->getValue());
        }
}
