#pragma once

struct _XDisplay;

// Questions about the display that JUCE does not answer. Message thread.
namespace displayprobe
{
// Whether the display's OpenGL renders in software (as Mesa's llvmpipe does),
// asked once per process without creating a context: true without a device a
// driver could draw with in hardware (a DRM render node, or NVIDIA's), else
// as the driver says; false when it cannot tell or there is no such display.
// A connection opened to ask is closed again before this returns.
bool isOpenGLRendererSoftware();

// Asks about a window of JUCE's on a connection of its own, so that the
// round trip leaves nothing in the queue of JUCE's connection. The connection
// is opened with the first question and closed with this object.
class WindowProbe
{
public:
    WindowProbe() = default;
    ~WindowProbe();

    // Whether a native window and every window it sits in are mapped, so
    // that it can be seen. False when the window no longer exists (its host
    // may have destroyed it); true when this cannot be asked.
    bool isWindowViewable (void* nativeWindowHandle);

    bool isConnected() const noexcept { return display != nullptr; }

private:
    _XDisplay* display = nullptr;
    bool triedToConnect = false;

    WindowProbe (const WindowProbe&) = delete;
    WindowProbe& operator= (const WindowProbe&) = delete;
};
} // namespace displayprobe
