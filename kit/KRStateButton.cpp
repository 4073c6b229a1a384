/*
 * Maps a film strip's frames to a cycling state that the mouse, the host parameter and a blink
 * clock all move. Host changes arrive through parameterValueChanged, are posted to pendingValue
 * and come back through applyHostValue. Clicks and drags go out through setStateNotifyingHost. The
 * button registers with the shared tick only while blinking, and detaching sets a flag that makes
 * the drag and release handlers ignore input.
 */
#include "kit/KRStateButton.h"

#include "engine/PXAudioParameterFloat.h"

#include <cmath>

namespace
{
constexpr int blinkIntervalMs = 500;
// A drag steps once the mouse has moved more than this far from where the
// last step happened.
constexpr float dragStep = 12.0f;

// Keeps frame indices in range for negative values too: -2 mod 4 is 2, not -2.
int positiveModulo (int a, int n) { return ((a % n) + n) % n; }

bool isLever (AssetId id) { return id == AssetId::leverTwoWay || id == AssetId::leverThreeWay; }
} // namespace

KRStateButton::KRStateButton (int frames, AssetId strip) : KRStateButton (frames, getArtwork (strip))
{
    draggable = isLever (strip);
}

KRStateButton::KRStateButton (int frames, const juce::Image& strip) : image (strip), numFrames (juce::jmax (1, frames))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);
}

KRStateButton::~KRStateButton()
{
    detachFromParameter();
    if (blinking)
        SharedTick::getInstance().remove (*this);
}

void KRStateButton::attachToParameter (PXAudioParameterFloat& newParameter, bool shouldInvert)
{
    // Rebinding first lets go of any earlier parameter. The current value is then shown at once,
    // before the pending path starts.
    detachFromParameter();
    parameter = &newParameter;
    inverted = shouldInvert;
    detached = false;
    parameter->subscribe (*this);
    applyHostValue (static_cast<juce::AudioProcessorParameter*> (parameter)->getValue());
    pendingValue.start();
}

void KRStateButton::detachFromParameter()
{
    if (parameter == nullptr)
        return;
    // Once removed, no host callback is running or will run, so nothing can
    // post after the stop below.
    parameter->unsubscribe (*this);
    pendingValue.stop();
    parameter = nullptr;
    detached = true;
}

void KRStateButton::applyHostValue (float normalised)
{
    if (parameter == nullptr)
        return;
    const float min = parameter->minValue, max = parameter->maxValue;
    // Turns the normalised value into a whole state: with a 0 to 2 range, 0.5 gives 1 and 0.8
    // gives 2 (1.6 rounded). Inverted, a 0 to 1 parameter at 1 gives state 0.
    const auto s = (int) std::lround (min + (max - min) * normalised);
    setState (inverted ? 1 - s : s);
    // A lamp the host turns on blinks as one the user turned on.
    if (blinksWhenOn)
    {
        if (state > 0)
            startBlinking();
        else
            applyBlinkRule();
    }
}

void KRStateButton::setStateNotifyingHost (int newState)
{
    state = newState;
    if (parameter != nullptr)
    {
        const float min = parameter->minValue, max = parameter->maxValue;
        const auto v = (float) (inverted ? 1 - state : state);
        // A parameter whose range is empty or reversed is never written, which keeps the division
        // defined; the state still changes locally.
        if (max > min)
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (v - min) / (max - min)));
    }
    repaint();
}

void KRStateButton::setState (int newState)
{
    state = newState;
    repaint();
}

void KRStateButton::startBlinking()
{
    if (blinking)
        return;
    blinking = true;
    lastBlinkAt = juce::Time::getMillisecondCounter();
    SharedTick::getInstance().add (*this);
}

void KRStateButton::applyBlinkRule()
{
    if (state > 0 && blinksWhenOn)
    {
        // The interval starts again, as a restarted timer's would.
        blinking = false;
        startBlinking();
    }
    else if (blinking)
    {
        blinking = false;
        SharedTick::getInstance().remove (*this);
    }
}

void KRStateButton::sharedTick (juce::uint32 now)
{
    // Unsigned subtraction stays correct when the millisecond counter wraps around.
    if (now - lastBlinkAt < (juce::uint32) blinkIntervalMs)
        return;
    lastBlinkAt = now;
    blinkPhase = !blinkPhase;
    // A hovered button shows its hover frame, which does not depend on the phase, so no repaint is
    // needed then.
    if (!isMouseOver() && state > 0)
        repaint();
}

// This only posts the value; it is applied later, when pendingValue's callback runs.
void KRStateButton::parameterValueChanged (int, float value) { pendingValue.post (value); }

int KRStateButton::getFrameIndex() const
{
    if (isMouseOver())
        return positiveModulo (2 * state + 1, numFrames);
    if (blinksWhenOn && state > 0)
        return blinkPhase ? 2 % numFrames : 0;
    return positiveModulo (2 * state, numFrames);
}

void KRStateButton::paint (juce::Graphics& g)
{
    const int frameHeight = image.getHeight() / numFrames;
    g.setOpacity (isMouseButtonDown() ? 0.8f : 1.0f);
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, getFrameIndex() * frameHeight, image.getWidth(), frameHeight);
}

void KRStateButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void KRStateButton::mouseExit (const juce::MouseEvent&) { repaint(); }
void KRStateButton::mouseDown (const juce::MouseEvent&) { repaint(); }

void KRStateButton::mouseDrag (const juce::MouseEvent& e)
{
    if (!draggable || ignoresInput())
        return;
    // Steps count from the press: a real drag's first event already lies a
    // few pixels away from it.
    if (!dragStarted)
    {
        dragStarted = true;
        dragStartY = e.mouseDownPosition.y;
    }
    const float d = e.position.y - dragStartY;
    int newState = state;
    // Moving up (negative d) steps to the next state and moving down to the previous one, with no
    // wrap at either end: pressed at y 50, a drag to 37 steps once and re-anchors at 37.
    if (d > dragStep && state > 0)
        newState = state - 1;
    else if (d < -dragStep && state < getNumStates() - 1)
        newState = state + 1;
    else
        return;

    setStateNotifyingHost (newState);
    applyBlinkRule();
    dragged = true;
    dragStartY = e.position.y;
}

void KRStateButton::mouseUp (const juce::MouseEvent& e)
{
    if (ignoresInput())
    {
        // A detached button drops any drag in progress and does not call onClick.
        dragStarted = dragged = false;
        repaint();
        return;
    }
    // A release after a drag that made a step, or outside the bounds, leaves the state alone;
    // otherwise the state wraps, e.g. from 2 to 0 with three states.
    if (getLocalBounds().contains (e.getPosition()) && !dragged)
    {
        setStateNotifyingHost ((state + 1) % getNumStates());
        applyBlinkRule();
    }
    dragStarted = dragged = false;
    repaint();
    if (onClick)
        onClick();
}
