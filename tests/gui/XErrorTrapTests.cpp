// X errors on windows that another client destroys: the trap, JUCE's walks up
// the window tree while a window manager takes a frame away, and the editor's
// own question whether its window is in sight. Each test stands in for the
// host with a connection of its own and records every X error that reaches
// the process's handler, as a GTK host's handler would see them.

// JUCE's display and its bindings of Xlib, to stand between JUCE and the
// server where the window manager has to act.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "GuiHarness.h"
#include "editor/DisplayProbe.h"
#include "editor/PlexionEditor.h"
#include "engine/PlexionAudioProcessor.h"
#include "kit/XErrorTrap.h"

#include <X11/Xlib.h>

#include <functional>

namespace
{
template <typename Case> std::string caseName (const ::testing::TestParamInfo<Case>& test) { return test.param.name; }

// Every X error that reaches the process's handler, for the life of this.
struct RecordedXErrors
{
    RecordedXErrors()
    {
        // JUCE sets its own handler when it opens its display: first.
        juce::XWindowSystem::getInstance();
        errors = 0;
        previous = XSetErrorHandler (&record);
    }
    ~RecordedXErrors() { XSetErrorHandler (previous); }

    static int record (::Display*, XErrorEvent* error)
    {
        ++errors;
        lastRequestCode = error->request_code;
        return 0;
    }

    static inline int errors = 0;
    static inline int lastRequestCode = 0;
    XErrorHandler previous = nullptr;
};

// A client of the X server beside the program: a host, a window manager.
struct OtherClient
{
    OtherClient() : display (XOpenDisplay (nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Window root() const { return DefaultRootWindow (display); }

    ::Window createWindow (::Window parent, int x, int y, int width, int height, bool mapped)
    {
        const auto window = XCreateSimpleWindow (display, parent, x, y, (unsigned) width, (unsigned) height, 0, 0, 0);
        if (mapped)
            XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    // A window id that names no window any more.
    ::Window goneWindow()
    {
        const auto window = createWindow (root(), 0, 0, 10, 10, false);
        XDestroyWindow (display, window);
        XSync (display, False);
        return window;
    }

    ::Display* const display;
};

struct TrapCase
{
    const char* name;
    // Makes requests on "program" (the connection the trap watches) and
    // "other"; "gone" names no window.
    std::function<void (::Display* program, ::Display* other, ::Window gone)> requests;
    bool caught;
    bool reachesHandler;
};

void PrintTo (const TrapCase& c, std::ostream* os) { *os << c.name; }

class XErrorTrapCases : public ::testing::TestWithParam<TrapCase>
{
};

void askAbout (::Display* display, ::Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes (display, window, &attributes);
}

// Brings in every error JUCE's requests can still cause: a round trip on
// JUCE's connection returns once the server has answered every request JUCE
// made before it, and has read in every event the server sent before (the
// windows gone); JUCE takes those events in (gui::pump hands it what waits
// in Xlib's queue) and whatever it posts on doing so is delivered; a second
// round trip answers the requests all that made it send.
::testing::AssertionResult answerEverythingOnJucesConnection()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto roundTrip = [display]
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
    };
    roundTrip();
    gui::pump (0);
    auto delivered = gui::waitForPostedMessages();
    roundTrip();
    return delivered;
}
} // namespace

TEST_P (XErrorTrapCases, CatchesOnlyTheErrorsOfItsOwnRequests)
{
    OtherClient program, other;
    ASSERT_NE (program.display, nullptr);
    ASSERT_NE (other.display, nullptr);
    const auto gone = program.goneWindow();

    const RecordedXErrors recorded;
    const int caughtBefore = XErrorTrap::getTotalErrorsCaught();
    GetParam().requests (program.display, other.display, gone);
    XSync (program.display, False);
    XSync (other.display, False);

    EXPECT_EQ (XErrorTrap::getTotalErrorsCaught() > caughtBefore, GetParam().caught);
    EXPECT_EQ (RecordedXErrors::errors > 0, GetParam().reachesHandler);
}

INSTANTIATE_TEST_SUITE_P (XErrorTrap, XErrorTrapCases,
                          ::testing::Values (TrapCase {"AQuestionAboutAWindowThatIsGone",
                                                       [] (::Display* program, ::Display*, ::Window gone)
                                                       {
                                                           const XErrorTrap trap (program);
                                                           askAbout (program, gone);
                                                           EXPECT_TRUE (trap.caughtError());
                                                           EXPECT_EQ (trap.getLastErrorCode(), BadWindow);
                                                       },
                                                       true, false},
                                             TrapCase {"ARequestSentBeforeTheTrapIsNotItsOwn",
                                                       [] (::Display* program, ::Display*, ::Window gone)
                                                       {
                                                           // Sent, not answered yet: its error comes during the
                                                           // trap's round trip.
                                                           XMapWindow (program, gone);
                                                           const XErrorTrap trap (program);
                                                           XSync (program, False);
                                                           EXPECT_FALSE (trap.caughtError());
                                                       },
                                                       false, true},
                                             TrapCase {"AnotherConnectionsErrorDuringTheTrap",
                                                       [] (::Display* program, ::Display* other, ::Window gone)
                                                       {
                                                           const XErrorTrap trap (program);
                                                           askAbout (other, gone);
                                                           EXPECT_FALSE (trap.caughtError());
                                                       },
                                                       false, true},
                                             TrapCase {"AnErrorAfterTheTrapWasLifted",
                                                       [] (::Display* program, ::Display*, ::Window gone)
                                                       {
                                                           {
                                                               const XErrorTrap trap (program);
                                                           }
                                                           askAbout (program, gone);
                                                       },
                                                       false, true},
                                             TrapCase {"TheInnerOfTwoTrapsCatches",
                                                       [] (::Display* program, ::Display*, ::Window gone)
                                                       {
                                                           const XErrorTrap outer (program);
                                                           {
                                                               const XErrorTrap inner (program);
                                                               askAbout (program, gone);
                                                               EXPECT_TRUE (inner.caughtError());
                                                           }
                                                           EXPECT_FALSE (outer.caughtError());
                                                       },
                                                       true, false}),
                          caseName<TrapCase>);

int ignoreXError (::Display*, XErrorEvent*) { return 0; }

TEST (XErrorTrap, AHandlerSetWhileATrapLivesStays)
{
    OtherClient program;
    ASSERT_NE (program.display, nullptr);
    const RecordedXErrors recorded;
    XErrorHandler replaced = nullptr;
    {
        const XErrorTrap trap (program.display);
        replaced = XSetErrorHandler (&ignoreXError);
    }
    // The trap's handler was in place, and the one set inside stays.
    EXPECT_NE (replaced, &RecordedXErrors::record);
    EXPECT_EQ (XSetErrorHandler (&RecordedXErrors::record), &ignoreXError);
}

namespace
{
// Stands between JUCE's walk up the window tree and the server: the first
// time JUCE hears that the host's window sits in the frame, the window
// manager takes the frame away at once (as one does when the host hides its
// window: it reparents the window to the root and destroys the frame), before
// JUCE asks about the frame.
struct FrameTakenAway
{
    static inline juce::X11Symbols::XQueryTree juceQuery = nullptr;
    static inline OtherClient* windowManager = nullptr;
    static inline ::Window hostWindow = 0, frame = 0;
    static inline bool armed = false, done = false;

    static Status query (::Display* d, ::Window w, ::Window* root, ::Window* parent, ::Window** children, unsigned int* count)
    {
        const auto status = juceQuery (d, w, root, parent, children, count);
        if (armed && !done && status != 0 && w == hostWindow && *parent == frame)
        {
            done = true;
            XReparentWindow (windowManager->display, hostWindow, windowManager->root(), 0, 0);
            XDestroyWindow (windowManager->display, frame);
            XSync (windowManager->display, False);
        }
        return status;
    }
};
} // namespace

TEST (JuceWindowQueries, AFrameTakenAwayWhileJuceWalksUpFromTheEditorRaisesNoXError)
{
    PlexionAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    OtherClient windowManager;
    ASSERT_NE (windowManager.display, nullptr);

    // The host's window in a window manager's frame, the editor in it as a
    // plug-in editor sits in its host's window.
    const auto frame = windowManager.createWindow (windowManager.root(), 40, 40, 1000, 600, true);
    const auto hostWindow = windowManager.createWindow (frame, 0, 0, 1000, 600, true);
    const auto otherWindow = windowManager.createWindow (windowManager.root(), 1200, 40, 100, 100, true);

    const RecordedXErrors recorded;
    PlexionEditor editor (processor, 0.5f, false);
    editor.addToDesktop (0, (void*) hostWindow);
    editor.setVisible (true);
    ASSERT_TRUE (gui::waitFor ("the editor on the screen", [&editor] { return editor.isShowing(); }));

    auto* symbols = juce::X11Symbols::getInstance();
    FrameTakenAway::juceQuery = symbols->xQueryTree;
    FrameTakenAway::windowManager = &windowManager;
    FrameTakenAway::hostWindow = hostWindow;
    FrameTakenAway::frame = frame;
    FrameTakenAway::armed = true;
    symbols->xQueryTree = &FrameTakenAway::query;

    // Another top-level window moves: JUCE, which hears of every top-level
    // window's changes, walks up from each of its windows to see whether the
    // moved one holds it.
    const int caughtBefore = XErrorTrap::getTotalErrorsCaught();
    XMoveWindow (windowManager.display, otherWindow, 1300, 60);
    XSync (windowManager.display, False);
    EXPECT_TRUE (
        gui::waitFor ("JUCE to walk through the frame as it went",
                      [] { return FrameTakenAway::done && XErrorTrap::getTotalErrorsCaught() + RecordedXErrors::errors > 0; }));
    EXPECT_GT (XErrorTrap::getTotalErrorsCaught(), caughtBefore) << "the walk asked about the frame after it went";
    EXPECT_EQ (RecordedXErrors::errors, 0) << "request code " << RecordedXErrors::lastRequestCode;

    symbols->xQueryTree = FrameTakenAway::juceQuery;
    FrameTakenAway::armed = false;
    editor.removeFromDesktop();
    XDestroyWindow (windowManager.display, hostWindow);
    XDestroyWindow (windowManager.display, otherWindow);
    XSync (windowManager.display, False);
    ASSERT_TRUE (answerEverythingOnJucesConnection());
    EXPECT_EQ (RecordedXErrors::errors, 0) << "request code " << RecordedXErrors::lastRequestCode;
}

namespace
{
struct ViewableCase
{
    const char* name;
    // Makes the window to ask about, on the other client's connection.
    std::function<::Window (OtherClient&)> makeWindow;
    bool viewable;
};

void PrintTo (const ViewableCase& c, std::ostream* os) { *os << c.name; }

class WindowProbeCases : public ::testing::TestWithParam<ViewableCase>
{
};

int openDescriptors() { return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
} // namespace

TEST_P (WindowProbeCases, AnswersWithoutAnXError)
{
    OtherClient host;
    ASSERT_NE (host.display, nullptr);
    const auto window = GetParam().makeWindow (host);

    const RecordedXErrors recorded;
    displayprobe::WindowProbe probe;
    EXPECT_EQ (probe.isWindowViewable ((void*) (juce::pointer_sized_uint) window), GetParam().viewable);
    EXPECT_EQ (RecordedXErrors::errors, 0) << "request code " << RecordedXErrors::lastRequestCode;
}

INSTANTIATE_TEST_SUITE_P (
    WindowProbe, WindowProbeCases,
    ::testing::Values (ViewableCase {"MappedTopLevel",
                                     [] (OtherClient& c) { return c.createWindow (c.root(), 10, 10, 50, 50, true); }, true},
                       ViewableCase {"UnmappedTopLevel",
                                     [] (OtherClient& c) { return c.createWindow (c.root(), 10, 10, 50, 50, false); }, false},
                       ViewableCase {"MappedInAnUnmappedParent",
                                     [] (OtherClient& c)
                                     {
                                         const auto parent = c.createWindow (c.root(), 10, 10, 50, 50, false);
                                         return c.createWindow (parent, 0, 0, 20, 20, true);
                                     },
                                     false},
                       ViewableCase {"DestroyedWithItsParent",
                                     [] (OtherClient& c)
                                     {
                                         const auto parent = c.createWindow (c.root(), 10, 10, 50, 50, true);
                                         const auto child = c.createWindow (parent, 0, 0, 20, 20, true);
                                         XDestroyWindow (c.display, parent);
                                         XSync (c.display, False);
                                         return child;
                                     },
                                     false}),
    caseName<ViewableCase>);

TEST (WindowProbe, ItsConnectionClosesWithIt)
{
    OtherClient host;
    ASSERT_NE (host.display, nullptr);
    const auto window = host.createWindow (host.root(), 10, 10, 50, 50, true);

    const int before = openDescriptors();
    {
        displayprobe::WindowProbe probe;
        EXPECT_EQ (openDescriptors(), before) << "connected before the first question";
        EXPECT_TRUE (probe.isWindowViewable ((void*) (juce::pointer_sized_uint) window));
        EXPECT_TRUE (probe.isConnected());
        EXPECT_EQ (openDescriptors(), before + 1);
    }
    EXPECT_EQ (openDescriptors(), before);
}
