#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Real X input through xdotool. Each call returns once the X server has the
// event; the message loop then runs for a while so that JUCE handles it.
namespace xinput
{
inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

inline bool xdotool (const juce::String& arguments, int pumpMilliseconds = 30)
{
    const bool ok = std::system (("xdotool " + arguments).toRawUTF8()) == 0;
    pump (pumpMilliseconds);
    return ok;
}

inline juce::Point<int> screenPoint (juce::Component& c, juce::Point<int> local) { return c.localPointToGlobal (local); }

inline void moveTo (juce::Point<int> screen) { xdotool ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y)); }

// Moves in small steps, as a hand does, so that drags see every position.
inline void glideTo (juce::Point<int> from, juce::Point<int> to, int steps = 12)
{
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);
}

inline void press() { xdotool ("mousedown 1"); }
inline void release() { xdotool ("mouseup 1", 60); }
inline void click (juce::Point<int> screen)
{
    moveTo (screen);
    xdotool ("click 1", 60);
}
inline void key (const juce::String& name) { xdotool ("key " + name, 60); }

// Drags with the left button from one screen point to another.
inline void drag (juce::Point<int> from, juce::Point<int> to, int holdMilliseconds = 0, int steps = 12)
{
    moveTo (from);
    press();
    if (holdMilliseconds > 0)
        pump (holdMilliseconds);
    glideTo (from, to, steps);
    release();
}
} // namespace xinput
