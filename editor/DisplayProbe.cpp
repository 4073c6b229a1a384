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

namespace
{
// Whether the machine has a device a GL driver could draw with in hardware:
// a DRM render node, or NVIDIA's own device.
bool hasGraphicsDevice()
{
    const juce::File dri ("/dev/dri");
    return juce::File ("/dev/nvidiactl").exists() ||
           (dri.isDirectory() && !dri.findChildFiles (juce::File::findFiles, false, "renderD*").isEmpty());
}
} // namespace

bool displayprobe::isOpenGLRendererSoftware()
{
    static const bool software = []
    {
        // Without such a device Mesa can only render in software. Asking
        // the driver would load it (llvmpipe maps some 45 MB) for nothing.
        if (!hasGraphicsDevice())
            return true;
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
