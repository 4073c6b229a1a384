#pragma once

#include "kit/PendingParameterValue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class PXAudioParameterFloat;

// An on/off button drawn from two vector outlines, one per state, fitted
// into its bounds; optionally bound to a host parameter.
class KRDrawableButton : public juce::Component, private juce::AudioProcessorParameter::Listener
{
public:
    // Outlines from SVG texts (the off state's, then the on state's).
    KRDrawableButton (const void* offSvg, size_t offSize, const void* onSvg, size_t onSize);
    // Outlines drawn as paths.
    KRDrawableButton (juce::Path offOutline, juce::Path onOutline);
    ~KRDrawableButton() override;

    // Called after a click inside the button.
    std::function<void()> onClick;

    std::array<juce::Colour, 2> backgroundColours {juce::Colour (0x00000000), juce::Colour (0x00000000)};
    std::array<juce::Colour, 2> outlineColours {juce::Colour (0xff000000), juce::Colour (0xff000000)};
    void setColours (juce::Colour off, juce::Colour on);

    // On when the parameter's value in its unit range is not 0; follows the
    // host's changes (on when the host value is not 0) on the first shared
    // tick 17 ms after the first change that found none pending, with the
    // newest value, so a steady stream of changes keeps moving it. Detaching
    // leaves the button deaf to the mouse until it is bound again: its
    // parameter may already serve another unit.
    void attachToParameter (PXAudioParameterFloat& parameter);
    void detachFromParameter();

    void setStateNotifyingHost (bool on);
    bool getState() const noexcept { return state; }
    PXAudioParameterFloat* getParameter() const noexcept { return parameter; }
    const juce::Path& getOutline (bool on) const noexcept { return outlines[on ? 1 : 0]; }

    // The colour the outline is drawn in now.
    juce::Colour getCurrentOutlineColour() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void parameterValueChanged (int, float value) override;
    void parameterGestureChanged (int, bool) override {}
    void writeState();

    std::array<juce::Path, 2> outlines;
    bool state = false;
    PXAudioParameterFloat* parameter = nullptr;
    bool detached = false;
    PendingParameterValue pendingValue {17, [this] (float v)
                                        {
                                            state = v != 0.0f;
                                            repaint();
                                        }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRDrawableButton)
};
