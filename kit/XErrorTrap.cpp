// The X headers and JUCE's X11 classes (its display and library bindings)
// are visible only with this set before the first JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "kit/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>

#include <mutex>

// JUCE's bindings of Xlib (X11Symbols: one public function pointer per Xlib
// call, loaded with the display) and its window system are private classes,
// read here as JUCE 7.0.5 declares them. Check them again before building
// with another version.
static_assert (JUCE_VERSION == 0x70005, "juce::X11Symbols was checked against JUCE 7.0.5");

namespace
{
thread_local XErrorTrap* innermostTrap = nullptr;

// The handler is one per process: the first trap on any thread puts ours in,
// the last one puts back what was there.
std::mutex handlerLock;
int trapsSet = 0; // under handlerLock
std::atomic<XErrorHandler> previousHandler {nullptr};
std::atomic<int> totalCaught {0};
} // namespace

struct XErrorTrapHandler
{
    // Called by Xlib on the thread that reads the error, which for a call
    // that waits for its answer is the thread that made it.
    static int handle (Display* display, XErrorEvent* error)
    {
        for (auto* trap = innermostTrap; trap != nullptr; trap = trap->outer)
            if (trap->display == display && error->serial >= trap->firstSerial)
            {
                ++trap->errors;
                trap->lastErrorCode = error->error_code;
                trap->lastRequestCode = error->request_code;
                ++totalCaught;
                return 0;
            }
        if (auto* previous = previousHandler.load())
            return previous (display, error);
        return 0;
    }
};

XErrorTrap::XErrorTrap (_XDisplay* d) : display (d), outer (innermostTrap)
{
    if (display != nullptr)
        firstSerial = NextRequest (display);
    {
        const std::lock_guard<std::mutex> lock (handlerLock);
        if (trapsSet++ == 0)
            if (auto* replaced = XSetErrorHandler (&XErrorTrapHandler::handle); replaced != &XErrorTrapHandler::handle)
                previousHandler = replaced;
    }
    innermostTrap = this;
}

XErrorTrap::~XErrorTrap()
{
    innermostTrap = outer;
    const std::lock_guard<std::mutex> lock (handlerLock);
    if (--trapsSet == 0)
    {
        // A handler someone set meanwhile stays.
        auto* current = XSetErrorHandler (previousHandler.load());
        if (current != &XErrorTrapHandler::handle)
            XSetErrorHandler (current);
    }
}

int XErrorTrap::getTotalErrorsCaught() noexcept { return totalCaught.load(); }

namespace
{
using Symbols = juce::X11Symbols;

// JUCE's own bindings, called from the guarded ones.
struct JuceQueries
{
    Symbols::XQueryTree queryTree = nullptr;
    Symbols::XGetWindowAttributes getWindowAttributes = nullptr;
    Symbols::XGetWindowProperty getWindowProperty = nullptr;
    Symbols::XGetGeometry getGeometry = nullptr;
    Symbols::XTranslateCoordinates translateCoordinates = nullptr;
};
JuceQueries juceQueries;

Status trappedQueryTree (::Display* d, ::Window w, ::Window* root, ::Window* parent, ::Window** children, unsigned int* count)
{
    const XErrorTrap trap (d);
    return juceQueries.queryTree (d, w, root, parent, children, count);
}

Status trappedGetWindowAttributes (::Display* d, ::Window w, XWindowAttributes* attributes)
{
    const XErrorTrap trap (d);
    return juceQueries.getWindowAttributes (d, w, attributes);
}

int trappedGetWindowProperty (::Display* d, ::Window w, Atom property, long offset, long length, Bool remove, Atom type,
                              Atom* actualType, int* actualFormat, unsigned long* items, unsigned long* bytesAfter,
                              unsigned char** data)
{
    const XErrorTrap trap (d);
    return juceQueries.getWindowProperty (d, w, property, offset, length, remove, type, actualType, actualFormat, items,
                                          bytesAfter, data);
}

Status trappedGetGeometry (::Display* d, ::Drawable drawable, ::Window* root, int* x, int* y, unsigned int* width,
                           unsigned int* height, unsigned int* border, unsigned int* depth)
{
    const XErrorTrap trap (d);
    return juceQueries.getGeometry (d, drawable, root, x, y, width, height, border, depth);
}

Bool trappedTranslateCoordinates (::Display* d, ::Window from, ::Window to, int x, int y, int* toX, int* toY, ::Window* child)
{
    const XErrorTrap trap (d);
    return juceQueries.translateCoordinates (d, from, to, x, y, toX, toY, child);
}

// Points JUCE's binding at the guarded call, keeping JUCE's own for it;
// JUCE's bindings are loaded anew whenever it opens its display again.
template <typename Function> void guard (Function& binding, Function& juceOwn, Function guarded)
{
    if (binding == guarded)
        return;
    juceOwn = binding;
    binding = guarded;
}
} // namespace

void XErrorTrap::guardJuceWindowQueries()
{
    // The bindings are loaded when the window system opens the display.
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;
    auto* symbols = Symbols::getInstanceWithoutCreating();
    if (symbols == nullptr)
        return;
    guard (symbols->xQueryTree, juceQueries.queryTree, &trappedQueryTree);
    guard (symbols->xGetWindowAttributes, juceQueries.getWindowAttributes, &trappedGetWindowAttributes);
    guard (symbols->xGetWindowProperty, juceQueries.getWindowProperty, &trappedGetWindowProperty);
    guard (symbols->xGetGeometry, juceQueries.getGeometry, &trappedGetGeometry);
    guard (symbols->xTranslateCoordinates, juceQueries.translateCoordinates, &trappedTranslateCoordinates);
}

#else

XErrorTrap::XErrorTrap (_XDisplay* d) : display (d), outer (nullptr) {}
XErrorTrap::~XErrorTrap() = default;
int XErrorTrap::getTotalErrorsCaught() noexcept { return 0; }
void XErrorTrap::guardJuceWindowQueries() {}

#endif
