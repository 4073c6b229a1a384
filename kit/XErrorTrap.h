#pragma once

// Xlib's Display, without the X headers and their macros.
struct _XDisplay;

// Every X error goes to one handler per process, and a GTK host's handler
// ends the whole session. A question about a window that another client can
// destroy at any moment (the host, the window manager) is therefore asked
// inside a trap: the errors of the requests made on one display, on this
// thread, while the trap lives are caught and counted instead; every other
// error still reaches the handler that was there before. The trap is set
// before the request and lifted after it, so only calls that wait for the
// server's answer (XQueryTree, XGetWindowAttributes, XGetWindowProperty)
// belong inside one: the error of such a request has come when the call
// returns. Traps on several threads and nested traps are allowed.
class XErrorTrap
{
public:
    explicit XErrorTrap (_XDisplay* display);
    ~XErrorTrap();

    int getNumErrors() const noexcept { return errors; }
    bool caughtError() const noexcept { return errors > 0; }
    // The last caught error's code and the major code of its request.
    int getLastErrorCode() const noexcept { return lastErrorCode; }
    int getLastRequestCode() const noexcept { return lastRequestCode; }

    // JUCE asks the server about windows that are not its own: a ConfigureNotify
    // of any top-level window makes it walk up from each of its windows with
    // XQueryTree through the host's windows and the window manager's frame,
    // which are destroyed while a host closes its plug-in window; it reads
    // properties and geometry of its own windows, which go with their host
    // window. From this call on, JUCE's calls XQueryTree,
    // XGetWindowAttributes, XGetWindowProperty, XGetGeometry and
    // XTranslateCoordinates run inside a trap on its display: a window that
    // is gone gives JUCE the failure it checks for instead of an X error.
    // Does nothing before JUCE has opened its display or elsewhere than on
    // X11. Message thread; call it again when JUCE may have opened the
    // display anew (each editor does).
    static void guardJuceWindowQueries();

    // The number of errors caught by every trap so far.
    static int getTotalErrorsCaught() noexcept;

private:
    friend struct XErrorTrapHandler;

    _XDisplay* const display;
    unsigned long firstSerial = 0;
    XErrorTrap* const outer;
    int errors = 0;
    int lastErrorCode = 0;
    int lastRequestCode = 0;

    XErrorTrap (const XErrorTrap&) = delete;
    XErrorTrap& operator= (const XErrorTrap&) = delete;
};
