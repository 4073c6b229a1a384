#include "kit/KRKnob.h"

#include "engine/PXAudioParameterFloat.h"

KRKnob::KRKnob() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}

KRKnob::~KRKnob() { detachFromParameter(); }

void KRKnob::attachToParameter (PXAudioParameterFloat* newParameter)
{
    detachFromParameter();
    parameter = newParameter;
    if (parameter == nullptr)
        return;

    minValue = parameter->minValue;
    maxValue = parameter->maxValue;
    skewFactor = parameter->skewFactor;
    skewMagnitude = parameter->skewMagnitude;
    defaultValue = parameter->defaultValue;

    if (maxValue > minValue)
        setRange (minValue, maxValue);
    setDoubleClickReturnValue (true, defaultValue);
    parameter->addListener (this);
    showParameterValue();
    startTimerHz (30);
}

void KRKnob::detachFromParameter()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
    parameter = nullptr;
    stopTimer();
}

void KRKnob::showParameterValue()
{
    if (parameter == nullptr)
        return;
    const juce::ScopedValueSetter<bool> svs (updatingFromParameter, true);
    setValue (minValue + (maxValue - minValue) * static_cast<juce::AudioProcessorParameter*> (parameter)->getValue(),
              juce::dontSendNotification);
}

void KRKnob::valueChanged()
{
    if (parameter == nullptr || updatingFromParameter || maxValue == minValue)
        return;
    const auto normalised = (float) ((getValue() - minValue) / (maxValue - minValue));
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

void KRKnob::parameterValueChanged (int, float) { parameterMoved.store (true, std::memory_order_release); }

void KRKnob::timerCallback()
{
    if (parameterMoved.exchange (false, std::memory_order_acquire))
        showParameterValue();
}
