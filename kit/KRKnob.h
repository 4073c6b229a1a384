#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

class PXAudioParameterFloat;

// A rotary knob that edits one host parameter in the bound unit parameter's
// own range.
class KRKnob : public juce::Slider, private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    KRKnob();
    ~KRKnob() override;

    // Copies the parameter's unit range, skew and default, listens to it and
    // shows its current value without notifying the host.
    void attachToParameter (PXAudioParameterFloat* parameter);
    void detachFromParameter();
    PXAudioParameterFloat* getParameter() const { return parameter; }

    float getMinValue() const { return minValue; }
    float getMaxValue() const { return maxValue; }
    float getDefaultValue() const { return defaultValue; }

    void valueChanged() override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    void showParameterValue();

    PXAudioParameterFloat* parameter = nullptr;
    float minValue = 0.0f, maxValue = 1.0f, skewFactor = 0.0f, skewMagnitude = 1.0f, defaultValue = 0.5f;
    bool updatingFromParameter = false;

    // Host changes may arrive on the audio thread: they only raise this flag,
    // and the knob follows on the message thread's timer.
    std::atomic<bool> parameterMoved {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRKnob)
};
