/*
 * A float host parameter whose plain value is held in an atomic and whose name can change while
 * hosts read it. Its one JUCE listener, the relay, passes every value change and gesture first to
 * the parameter's own listener table and then to the host listeners the processor sets.
 * setValueTellingListeners and tellGesture call the relay directly, bypassing JUCE's listener list
 * and its lock.
 */
#include "engine/PXAudioParameterFloat.h"

#include "engine/HostListeners.h"
#include "engine/NumberText.h"

#include <cmath>

PXAudioParameterFloat::PXAudioParameterFloat (const juce::String& id, const juce::String& parameterName, float min, float max,
                                              float defaultVal)
    : juce::AudioParameterFloat (juce::ParameterID {id, 1}, parameterName, juce::NormalisableRange<float> (min, max, 0.01f),
                                 defaultVal),
      plainValue (defaultVal), displayName (parameterName)
{
    // The relay stays registered until the destructor removes it, so every JUCE notification
    // reaches it.
    addListener (&relay);
}

PXAudioParameterFloat::PXAudioParameterFloat (const juce::String& id, juce::NormalisableRange<float> normalisableRange,
                                              float defaultVal)
    : juce::AudioParameterFloat (juce::ParameterID {id, 1}, juce::String(), normalisableRange, defaultVal),
      plainValue (defaultVal)
{
    addListener (&relay);
}

PXAudioParameterFloat::~PXAudioParameterFloat() { removeListener (&relay); }

void PXAudioParameterFloat::Relay::parameterValueChanged (int index, float value)
{
    // The table hears the value before the host listeners do.
    tellOwn (index, value);
    if (auto* h = host.load())
        h->valueChanged (index, value);
}

void PXAudioParameterFloat::Relay::tellOwn (int index, float value)
{
    listeners.forEach ([&] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (index, value); });
}

void PXAudioParameterFloat::tellOwnListeners() { relay.tellOwn (getParameterIndex(), getValue()); }

void PXAudioParameterFloat::setValueTellingListeners (float newValue)
{
    setValue (newValue);
    // The value passed on is read back after setValue, so a request of 1.7 is told as 1, and a NaN
    // tells the unchanged value.
    relay.parameterValueChanged (getParameterIndex(), getValue());
}

void PXAudioParameterFloat::tellGesture (bool starting) { relay.parameterGestureChanged (getParameterIndex(), starting); }

void PXAudioParameterFloat::Relay::parameterGestureChanged (int index, bool starting)
{
    listeners.forEach ([&] (juce::AudioProcessorParameter::Listener& l) { l.parameterGestureChanged (index, starting); });
    if (auto* h = host.load())
        h->gestureChanged (index, starting);
}

juce::String PXAudioParameterFloat::getName (int maximumStringLength) const
{
    auto name = getDisplayName();
    if (name.isEmpty())
        name = "param " + paramID;
    // A zero or negative maximum length gives empty text.
    return name.substring (0, juce::jmax (0, maximumStringLength));
}

juce::String PXAudioParameterFloat::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return displayName;
}

void PXAudioParameterFloat::setDisplayName (const juce::String& newName)
{
    // The replaced text is freed after the lock; an unchanged name costs a
    // comparison.
    juce::String old;
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        if (displayName == newName)
            return;
        old = displayName;
        displayName = newName;
    }
}

// The host value is derived from the stored plain value on each call, so it always agrees with
// get().
float PXAudioParameterFloat::getValue() const { return convertTo0to1 (get()); }

void PXAudioParameterFloat::setValue (float newValue)
{
    // A NaN or an infinity leaves the value unchanged; 1.5 is clamped to 1 and stored as the range
    // end.
    if (std::isfinite (newValue))
        plainValue.store (convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)), std::memory_order_relaxed);
}

// JUCE's own reader accumulates the exponent in an int. A number that is not
// finite ("nan", "inf", "9e33403404540") keeps the value; one beyond the range
// gives its nearer end.
float PXAudioParameterFloat::getValueForText (const juce::String& text) const
{
    const auto typed = NumberText::readTyped (text);
    if (!std::isfinite (typed))
        return getValue();
    // With a range of 0 to 100, typed "250" is clamped to 100 and gives 1, and "abc" reads as 0
    // and gives 0.
    return convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, typed));
}
