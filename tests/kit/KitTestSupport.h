#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Headless helpers for the widget tests: synthetic mouse events handed
// straight to a component's handlers, painting into an image, and running
// the message loop for timers.
namespace kittest
{
// A mouse event at a position in the component, pressed at downAt.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, false);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position) { return mouseAt (c, position, position); }

// A press and release at the same point.
inline void click (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseAt (c, at));
    c.mouseUp (mouseAt (c, at));
}

// Runs the message loop until the condition holds, at most two seconds.
inline bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

inline void dispatchFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The component painted, with its children, into an image of its size.
inline juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// A film strip whose frames are solid colours, one per frame.
inline juce::Image solidStrip (int width, int frameHeight, const std::vector<juce::Colour>& colours)
{
    juce::Image strip (juce::Image::ARGB, width, frameHeight * (int) colours.size(), true);
    juce::Graphics g (strip);
    for (size_t i = 0; i < colours.size(); ++i)
    {
        g.setColour (colours[i]);
        g.fillRect (0, (int) i * frameHeight, width, frameHeight);
    }
    return strip;
}
} // namespace kittest
