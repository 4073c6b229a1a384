#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// JUCE on X11 reads the server's events only when the connection's socket
// turns readable. An Xlib call that waits for a reply outside that reader (a
// timer asking Component::isShowing, which reads the window's WM_STATE; a
// paint asking where the pointer is) takes every event that arrived before
// the reply off the socket into Xlib's own queue. JUCE does not look there
// until the server sends something else: a click released during such a call
// waits, with the pointer held still, for as long as nothing else comes.
//
// While it lives, this looks at the connection on every vertical blank of a
// component's window and lets JUCE's reader take in whatever waits there,
// from the message loop. One is enough for every window of the process: they
// share the connection. Does nothing elsewhere than on X11, and nothing
// before the component is on the screen.
class XEventQueueWatch
{
public:
    explicit XEventQueueWatch (juce::Component& component);
    ~XEventQueueWatch();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
