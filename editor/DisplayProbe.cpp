#include "editor/DisplayProbe.h"

#include "kit/XErrorTrap.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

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

// Whether the driver of the display's default screen says it renders in
// software; false when it cannot tell.
bool driverRendersInSoftware (Display* display)
{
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
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        const bool result = driverRendersInSoftware (display);
        XCloseDisplay (display);
        return result;
    }();
    return software;
}

displayprobe::WindowProbe::~WindowProbe()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

bool displayprobe::WindowProbe::isWindowViewable (void* handle)
{
    if (!triedToConnect)
    {
        triedToConnect = true;
        display = XOpenDisplay (nullptr);
    }
    if (display == nullptr || handle == nullptr)
        return true;
    // The window sits in the host's windows, which the host destroys when it
    // likes, and goes with them.
    XWindowAttributes attributes {};
    const XErrorTrap trap (display);
    if (XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) handle, &attributes) == 0 || trap.caughtError())
        return false;
    return attributes.map_state == IsViewable;
}

#else

bool displayprobe::isOpenGLRendererSoftware() { return false; }
displayprobe::WindowProbe::~WindowProbe() = default;
bool displayprobe::WindowProbe::isWindowViewable (void*) { return true; }

#endif
