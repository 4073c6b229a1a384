/*
 * Draws a two-state button from two outlines, parsed from SVG data or given as paths, and refits
 * them on each resize. A click released inside the bounds flips the state, writes it to the bound
 * parameter and then calls onClick. Host changes only post to pendingValue, whose callback sets
 * the state and repaints later. Detaching clears the parameter and sets detached, so mouseUp
 * ignores clicks until attachToParameter binds again.
 */
#include "kit/KRDrawableButton.h"

#include "engine/PXAudioParameterFloat.h"

namespace
{
// SVG data that fails to parse gives an empty path, and paint then draws only the background for
// that state.
juce::Path outlineOf (const void* svg, size_t size)
{
    if (auto drawable = juce::Drawable::createFromImageData (svg, size))
        return drawable->getOutlineAsPath();
    return {};
}
} // namespace

KRDrawableButton::KRDrawableButton (const void* offSvg, size_t offSize, const void* onSvg, size_t onSize)
    : KRDrawableButton (outlineOf (offSvg, offSize), outlineOf (onSvg, onSize))
{
}

KRDrawableButton::KRDrawableButton (juce::Path offOutline, juce::Path onOutline)
    : outlines {std::move (offOutline), std::move (onOutline)}
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);
}

KRDrawableButton::~KRDrawableButton() { detachFromParameter(); }

void KRDrawableButton::setColours (juce::Colour off, juce::Colour on)
{
    outlineColours = {off, on};
    repaint();
}

void KRDrawableButton::attachToParameter (PXAudioParameterFloat& newParameter)
{
    detachFromParameter();
    parameter = &newParameter;
    detached = false;
    parameter->subscribe (*this);
    const float min = parameter->minValue, max = parameter->maxValue;
    // The normalised value is mapped back into the parameter's range before the test; with range
    // -1..1, normalised 0.5 gives 0, which is off.
    state = min + (max - min) * static_cast<juce::AudioProcessorParameter*> (parameter)->getValue() != 0.0f;
    pendingValue.start();
    repaint();
}

void KRDrawableButton::detachFromParameter()
{
    if (parameter == nullptr)
        return;
    parameter->unsubscribe (*this);
    pendingValue.stop();
    parameter = nullptr;
    detached = true;
}

void KRDrawableButton::writeState()
{
    if (parameter == nullptr)
        return;
    const float min = parameter->minValue, max = parameter->maxValue;
    // An empty or inverted range writes nothing. Otherwise off is 0 and on is 1 in the parameter's
    // range, normalised and clamped; with range 0..2, on writes 0.5.
    if (max > min)
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, ((state ? 1.0f : 0.0f) - min) / (max - min)));
}

void KRDrawableButton::setStateNotifyingHost (bool on)
{
    state = on;
    writeState();
    repaint();
}

void KRDrawableButton::parameterValueChanged (int, float value) { pendingValue.post (value); }

juce::Colour KRDrawableButton::getCurrentOutlineColour() const
{
    const auto* parent = getParentComponent();
    if (!isEnabled() || (parent != nullptr && !parent->isEnabled()))
        return juce::Colour (0xff555555);
    const auto c = outlineColours[state ? 1 : 0];
    // Hovering lowers the brightness to 90 %.
    return isMouseOver() ? c.withBrightness (juce::jmin (1.0f, c.getBrightness() * 0.9f)) : c;
}

void KRDrawableButton::resized()
{
    const auto area = getLocalBounds().toFloat();
    // Paths are transformed in place, but the fit is measured from each path's current bounds, so
    // repeated resizes still fit the new area.
    for (auto& outline : outlines)
        if (!outline.isEmpty())
            outline.applyTransform (outline.getTransformToScaleToFit (area, true));
}

void KRDrawableButton::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColours[state ? 1 : 0]);
    const auto& outline = outlines[state ? 1 : 0];
    if (outline.isEmpty())
        return;
    g.setColour (getCurrentOutlineColour());
    g.fillPath (outline);
}

void KRDrawableButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void KRDrawableButton::mouseExit (const juce::MouseEvent&) { repaint(); }

// Pressed, the button is drawn at 80 % opacity.
void KRDrawableButton::mouseDown (const juce::MouseEvent&)
{
    setAlpha (0.8f);
    repaint();
}

void KRDrawableButton::mouseUp (const juce::MouseEvent& e)
{
    setAlpha (1.0f);
    // A release outside the bounds, or while detached, only restores the opacity.
    if (!detached && getLocalBounds().contains (e.getPosition()))
    {
        state = !state;
        writeState();
        repaint();
        if (onClick)
            onClick();
    }
    repaint();
}
