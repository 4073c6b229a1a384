#pragma once

#include "kit/PendingParameterValue.h"
#include "kit/SharedTick.h"
#include "kit/artwork/Artwork.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PXAudioParameterFloat;

// A picture button with two or more states drawn from a film strip: two
// frames per state (plain, mouse over), state s at frames 2s and 2s + 1. A
// click steps to the next state, from the last back to 0; the lever strips
// can also be flipped by dragging up (next state) or down. The state can
// follow a host parameter, optionally inverted, and a button that is on can
// blink.
class KRStateButton : public juce::Component, private juce::AudioProcessorParameter::Listener, private SharedTick::Client
{
public:
    // A strip of the artwork; the two lever strips make the button draggable.
    KRStateButton (int numFrames, AssetId strip);
    // Any other strip, given by the owner.
    KRStateButton (int numFrames, const juce::Image& strip);
    ~KRStateButton() override;

    // Called after every mouse release, inside the button or not.
    std::function<void()> onClick;
    // While the state is above 0 the button blinks (see startBlinking).
    bool blinksWhenOn = false;

    // Shows the parameter's state (its value rounded to the nearest whole
    // state; 1 minus that when inverted) without notifying the host, and
    // follows the host's changes from then on: a change shows on the first
    // shared tick 17 ms after the first change that found none pending, with
    // the newest value, so a steady stream of changes keeps moving it.
    void attachToParameter (PXAudioParameterFloat& parameter, bool inverted);
    // Lets the parameter go. Until it is bound again the button ignores the
    // mouse and writes nothing: its parameter may already serve another unit.
    void detachFromParameter();
    PXAudioParameterFloat* getParameter() const noexcept { return parameter; }

    void setStateNotifyingHost (int newState);
    void setState (int newState);
    int getState() const noexcept { return state; }
    int getNumStates() const noexcept { return juce::jmax (1, numFrames / 2); }

    void setDraggable() { draggable = true; }
    bool isDraggable() const noexcept { return draggable; }

    // Starts blinking (the phase turns every 500 ms) unless it blinks.
    void startBlinking();
    bool getBlinkPhase() const noexcept { return blinkPhase; }

    // The strip frame that paint shows now.
    int getFrameIndex() const;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void parameterValueChanged (int, float value) override;
    void parameterGestureChanged (int, bool) override {}
    // Blinking runs on the shared tick.
    void sharedTick (juce::uint32 now) override;

    void applyHostValue (float normalised);
    void applyBlinkRule();
    bool ignoresInput() const noexcept { return detached; }

    const juce::Image image;
    const int numFrames;
    int state = 0;
    bool blinkPhase = false;
    bool blinking = false;
    juce::uint32 lastBlinkAt = 0;
    bool draggable = false;
    bool dragged = false;
    bool dragStarted = false;
    float dragStartY = 0.0f;

    PXAudioParameterFloat* parameter = nullptr;
    bool inverted = false;
    bool detached = false;
    PendingParameterValue pendingValue {17, [this] (float v) { applyHostValue (v); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRStateButton)
};
