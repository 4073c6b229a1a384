#pragma once

// Headless helpers for widget tests: synthetic mouse events sent straight to
// a component's handlers, the message loop run until a condition holds, and
// painting into an image for pixel probes.

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/SharedTick.h"

#include <atomic>
#include <cmath>
#include <memory>

// Runs the message loop until the condition holds or maxMs have passed;
// returns the condition. The limit only ends a wait that failed: a loaded
// machine may take seconds to run a timer or a posted message.
template <typename Condition> bool dispatchUntil (Condition condition, int maxMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void dispatchFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Runs the message loop until a juce::Timer of the given interval, started
// now, has fired count times. JUCE fires its timers in the order they fall
// due, so every timer of the program that was started before with an interval
// no longer than this one has had its turn by then, however busy the machine
// is: a check that a timer-driven change does NOT come waits this first.
inline bool dispatchTimerTicks (int count, int intervalMs)
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (intervalMs);
    return dispatchUntil ([&] { return ticker.ticks >= count; }, 10000 + count * intervalMs);
}

// Runs the message loop until every message posted before (an async update,
// a value's notice to its listeners, a callAsync) has been delivered: one
// posted now comes after them.
inline bool dispatchPostedMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return dispatchUntil ([&] { return delivered->load(); }, 30000);
}

// Keeps the shared tick running (with a client of its own, called after every
// client registered before) and runs the message loop until it has ticked
// count times with a time (Time::getMillisecondCounter) at or after from. A
// client whose change waits until from had it due on each of those ticks: a
// check that the change does NOT come waits this first.
inline bool dispatchSharedTicksFrom (juce::uint32 from, int count = 1)
{
    struct Counter : SharedTick::Client
    {
        void sharedTick (juce::uint32 now) override { ticks += (int) (now - from) >= 0 ? 1 : 0; }
        juce::uint32 from = 0;
        int ticks = 0;
    } counter;
    counter.from = from;
    auto& tick = SharedTick::getInstance();
    tick.add (counter);
    const bool ticked = dispatchUntil ([&] { return counter.ticks >= count; });
    tick.remove (counter);
    return ticked;
}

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

#include <functional>
#include <vector>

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

inline bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return ::dispatchUntil (condition, timeoutMs);
}

using ::dispatchFor;
using ::dispatchPostedMessages;
using ::dispatchSharedTicksFrom;
using ::dispatchTimerTicks;

// The component painted, with its children, into an image of its size.
inline juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Whether no pixel of the image has been painted.
inline bool isClear (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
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
