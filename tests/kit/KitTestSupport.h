#pragma once

// Headless helpers for widget tests: synthetic mouse events sent straight to
// a component's handlers, the message loop run until a condition holds, and
// painting into an image for pixel probes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Runs the message loop until the condition holds, at most about two seconds.
template <typename Condition> bool dispatchUntil (Condition condition, int maxMs = 2000)
{
    for (int waited = 0; waited < maxMs && !condition(); waited += 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

inline void dispatchFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A mouse event on c at pos, pressed at down.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                    int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, pos != down);
}

// The point at radius r from the centre of a w x h component in the knob
// direction angle (0 straight up, clockwise positive).
inline juce::Point<float> pointAtAngle (int w, int h, float angle, float r)
{
    return {(float) (w / 2) + r * std::sin (angle), (float) (h / 2) - r * std::cos (angle)};
}

// The component's own paint (not its children) into a clear image.
inline juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}
