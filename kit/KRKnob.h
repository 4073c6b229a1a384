#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/DeviceImageCache.h"
#include "kit/PendingParameterValue.h"

#include <atomic>
#include <functional>
#include <vector>

class PXAudioParameterFloat;
class KRLabel;
class KRJack;

// The rotary control of the unit panels. A pointer turns over a sweep of
// 5.06146 radians (from -2.53073 to +2.53073, 0 straight up, clockwise
// positive) over a knob picture and a scale; the sweep position maps to the
// value through a skewable curve. The knob is bound to one host parameter: it
// writes it with change gestures when turned and follows it when the host
// moves it. A green pointer shows the modulation a cable adds. An attached
// label shows the name, the value text while the knob is used, and takes a
// typed value.
//
// Everything runs on the message thread except the host-parameter callback,
// which only hands the value over (no lock, no allocation).
class KRKnob : public juce::Component, private juce::Timer, private juce::AudioProcessorParameter::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void knobValueChanged (KRKnob* knob) = 0;
        virtual void knobDragStarted (KRKnob*) {}
        virtual void knobDragEnded (KRKnob*) {}
        virtual void knobContextClicked (KRKnob*) {}
    };

    static constexpr float sweepStart = -2.53073f;
    static constexpr float sweepWidth = 5.06146f;
    // The modulation value that shows no modulation pointer.
    static constexpr float noModulation = -999.0f;

    KRKnob();
    ~KRKnob() override;

    // Copies the parameter's range, skew and default, follows it and shows its
    // current value (without notifying). Detaching ends an open change gesture
    // and lets go of the parameter: the knob writes nothing afterwards.
    void attachToParameter (PXAudioParameterFloat& parameter);
    void detachFromParameter();
    PXAudioParameterFloat* getParameter() const noexcept { return parameter; }

    // Sets the value, limited to the range (a NaN is ignored). With notify the
    // bound parameter is written (unless the range is empty) and the
    // listeners are told, in the order they were added.
    void setValue (float newValue, bool notify);
    float getValue() const noexcept { return value; }
    float getMinValue() const noexcept { return minValue; }
    float getMaxValue() const noexcept { return maxValue; }
    float getDefaultValue() const noexcept { return defaultValue; }

    // The value curve: a quadratic Bezier from (0, 0) to (1, 1) through the
    // control point (skewFactor, skewFactor x skewMagnitude), x the sweep
    // position and y the value position.
    float positionToValue (float sweepPosition) const noexcept;
    // The sweep position of a value, in value units (min + range x position).
    float valueToPosition (float v) const noexcept;
    // The pointer angle that shows a value.
    float valueToAngle (float v) const noexcept;

    // The label hangs under the knob and is edited with a single click; a
    // committed text is read as a number (through the parser when one is
    // set). A unit typed after the number (ms, s, hz, khz, %, db) is honoured
    // where the value text shows one of its family: "1.5s" on a knob that
    // shows ms reads as 1500; a bare number is in the value text's unit. A
    // text or parser result that is not a finite number, or a unit the knob
    // does not show, is refused: the value stays and its text is shown again.
    void attachLabel (KRLabel& label);
    KRLabel* getLabel() const noexcept;
    void showValueInLabel();
    void showValue() { showValueInLabel(); }
    // The formatter's text, or the value rounded to 0.1.
    juce::String getValueText() const;

    void setStyle (int newStyle);
    int getStyle() const noexcept { return style; }
    void setStepLabels (std::vector<juce::String> labels);
    void setStepIcons (std::vector<int> icons);
    void setNumSteps(); // back to 7 plain dots
    int getNumSteps() const noexcept { return numSteps; }
    // Drags snap to whole multiples of the step (counted from 0); host
    // changes are rounded to whole numbers. Fewer than two steps snap nothing.
    void setStepped() { stepped = true; }
    bool isStepped() const noexcept { return stepped; }
    void setStepLabelFontHeight (float height);
    void setDisabledLook();

    // Modulation display. The source is the modulation input jack that feeds
    // this knob's parameter; updateModulation reads the value published by
    // the output it is patched to (nothing while it is unpatched or unlinked).
    // The pointer shows value + mean x max x modulationDepth, limited to the
    // range.
    void setModulationSource (KRJack* modulationInput) { modulationSource = modulationInput; }
    KRJack* getModulationSource() const noexcept;
    void setModulationDepth (float depth) { modulationDepth = depth; }
    void updateModulation();
    void updateModulation (float sourceMean);
    void clearModulation();
    float getModulationValue() const noexcept { return modulationValue; }
    // What the pointers cover as shown now: a change of the value or of the
    // modulation repaints only this, before and after.
    juce::Rectangle<int> getPointersArea() const;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    // Takes a normalised host value as a host change does, also while the
    // knob is being dragged.
    void queueNormalisedValue (float normalised) noexcept;

    // value text (value, min, max); typed number to value (number, min, max).
    std::function<juce::String (float, float, float)> formatter;
    std::function<float (float, float, float)> parser;
    // The label keeps the value text instead of returning to the name.
    bool alwaysShowValue = false;
    float modulationDepth = 0.5f;

    // How long the label shows the value after the knob was used, and how
    // long a host change waits before it is shown.
    static constexpr int labelHoldMs = 1000;
    static constexpr int hostChangeDelayMs = 16;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void parameterValueChanged (int parameterIndex, float normalised) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override; // returns the label to the name
    // A host value in the knob's range, on a whole number when stepped.
    float valueForHost (float normalised) const noexcept;
    void applyHostValue (float normalised);
    float plainAngle() const noexcept; // the angle of the value, without the curve
    void commitTypedText (const juce::String& text);
    void showNameInLabel();
    void renderPointers();
    void renderScale();
    juce::AffineTransform pointerTransform (bool modulation, float pointerAngle) const;
    void drawPointer (juce::Graphics& g, bool modulation, float pointerAngle) const;
    template <typename Call> void callListeners (Call&& call);

    std::vector<juce::String> stepLabels;
    std::vector<int> stepIcons;
    juce::Image knobImage, pointerImage, scaleImage, modulationPointerImage;
    // The scale and the knob's frame as shown (row of the frame strip), kept
    // at the device's scale: a repaint draws only the pointers afresh.
    DeviceImageCache face;
    int faceRow = -1;
    float value = 0.0f, defaultValue = 0.0f, minValue = 0.0f, maxValue = 1.0f;
    float modulationValue = noModulation;
    float stepLabelFontHeight = 12.88f;
    float angle = sweepStart; // the last pointer angle, for the drag's jump guard
    float skewFactor = 0.0f, skewMagnitude = 1.0f;
    bool stepped = false;
    int numSteps = 7;
    int style = 0;
    std::atomic<bool> dragging {false};
    bool disabledLook = false;
    std::vector<Listener*> listeners;
    PXAudioParameterFloat* parameter = nullptr;
    // Siblings on the panel, which may go first.
    juce::Component::SafePointer<KRLabel> label;
    float labelFontHeight = 0.0f;
    juce::String name;
    juce::Component::SafePointer<KRJack> modulationSource;
    PendingParameterValue hostValue {hostChangeDelayMs, [this] (float v) { applyHostValue (v); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRKnob)
};
