#include "engine/PXAudioParameterFloat.h"

PXAudioParameterFloat::PXAudioParameterFloat (const juce::String& id, const juce::String& parameterName, float min, float max,
                                              float defaultVal)
    : juce::AudioParameterFloat (juce::ParameterID {id, 1}, parameterName, juce::NormalisableRange<float> (min, max, 0.01f),
                                 defaultVal),
      displayName (parameterName)
{
}

PXAudioParameterFloat::PXAudioParameterFloat (const juce::String& id, juce::NormalisableRange<float> normalisableRange,
                                              float defaultVal)
    : juce::AudioParameterFloat (juce::ParameterID {id, 1}, juce::String(), normalisableRange, defaultVal)
{
}

PXAudioParameterFloat::~PXAudioParameterFloat() = default;

juce::String PXAudioParameterFloat::getName (int maximumStringLength) const
{
    auto name = getDisplayName();
    if (name.isEmpty())
        name = "unused " + paramID;
    return name.substring (0, juce::jmax (0, maximumStringLength));
}

juce::String PXAudioParameterFloat::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return displayName;
}

void PXAudioParameterFloat::setDisplayName (const juce::String& newName)
{
    juce::String old;
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        old = displayName;
        displayName = newName;
    }
}
