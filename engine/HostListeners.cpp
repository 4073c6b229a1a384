/*
 * Passes value, gesture and change notices to each listener in the table, with the processor as
 * the source. Values meant for the audio thread are first marked one bit per parameter, then
 * handed at the start of a block, each with the parameter's value at that moment.
 */
#include "engine/HostListeners.h"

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
    waiting.mark (index);
    // The bit is marked before the flag is set, so an audio thread that sees the flag also finds
    // the bit.
    anyWaiting.store (true);
}

void HostListeners::handWaitingValues() noexcept
{
    // The flag goes first: a value marked meanwhile sets it again and is
    // handed now or at the next block.
    if (!anyWaiting.exchange (false))
        return;
    decltype (waiting)::Words taken {};
    waiting.takeInto (taken);
    const auto& parameters = processor.getParameters();
    forEachBit (taken,
                [&] (int index)
                {
                    // An index with no parameter there gives null and is skipped.
                    if (auto* parameter = parameters[index])
                        valueChanged (index, parameter->getValue());
                });
}
