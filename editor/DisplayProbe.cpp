#include "editor/DisplayProbe.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

namespace
{
// A connection of our own to the display JUCE uses: window ids are the
// server's, so it can ask about JUCE's windows. Opened on first use, kept
// for the life of the process.
Display* probeDisplay()
{
    static Display* display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

bool displayprobe::isOpenGLRendererSoftware()
{
    static const bool software = []
    {
        auto* display = probeDisplay();
        if (display == nullptr)
            return false;
        const int screen = DefaultScreen (display);
        const char* extensions = glXQueryExtensionsString (display, screen);
        if (extensions == nullptr || juce::String (extensions).indexOf ("GLX_MESA_query_renderer") < 0)
            return false;
        using Query = Bool (*) (Display*, int, int, int, unsigned int*);
        auto query = (Query) glXGetProcAddressARB ((const GLubyte*) "glXQueryRendererIntegerMESA");
        unsigned int accelerated = 1;
        if (query == nullptr || !query (display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
            return false;
        return accelerated == 0;
    }();
    return software;
}

bool displayprobe::isWindowViewable (void* handle)
{
    auto* display = probeDisplay();
    if (display == nullptr || handle == nullptr)
        return true;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) handle, &attributes) == 0)
        return true;
    return attributes.map_state == IsViewable;
}

#else

bool displayprobe::isOpenGLRendererSoftware() { return false; }
bool displayprobe::isWindowViewable (void*) { return true; }

#endif
