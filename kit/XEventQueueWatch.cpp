// The X headers and JUCE's X11 classes (its display and library bindings)
// are visible only with this set before the first JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "kit/XEventQueueWatch.h"

#if JUCE_LINUX || JUCE_BSD
// A private JUCE header, with JUCE's X11 classes above: how JUCE's reader is
// reached and what it does were read in JUCE 7.0.5. Check them again before
// building with another version.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
static_assert (JUCE_VERSION == 0x70005, "XEventQueueWatch was checked against JUCE 7.0.5's private headers");

struct XEventQueueWatch::Impl : private juce::AsyncUpdater
{
    explicit Impl (juce::Component& component) : vblank (&component, [this] { check(); }) {}
    ~Impl() override { cancelPendingUpdate(); }

    static ::Display* display()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    // Only Xlib's own queue, without a system call: whatever still waits on
    // the socket wakes JUCE's reader by itself.
    void check()
    {
        auto* d = display();
        if (d == nullptr)
            return;
        int queued = 0;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = juce::X11Symbols::getInstance()->xEventsQueued (d, QueuedAlready);
        }
        if (queued > 0)
            triggerAsyncUpdate();
    }

    // JUCE's reader for the connection: it handles every queued event and
    // returns when none is left. Called from a message of its own rather than
    // from the vertical blank, which runs inside the window's own code: a
    // click may open a modal loop or close the window.
    void handleAsyncUpdate() override
    {
        if (auto* d = display())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (d));
    }

    juce::VBlankAttachment vblank;
};

XEventQueueWatch::XEventQueueWatch (juce::Component& component) : impl (std::make_unique<Impl> (component)) {}

#else

struct XEventQueueWatch::Impl
{
};

XEventQueueWatch::XEventQueueWatch (juce::Component&) {}

#endif

XEventQueueWatch::~XEventQueueWatch() = default;
