// The editor as a GTK host runs it: such a host ends the whole session on any
// X error a plug-in causes. Here the host aborts on any X error, and every X
// request of the process waits for the server's answer, so that an error is
// reported at the call that caused it. The editor is opened, used (a unit
// selected, a menu opened and closed with Escape), hidden and closed many
// times while audio runs. Needs an X server (run-under-xvfb.sh) and xdotool.

// The host's X display, to make its requests synchronous too.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include "HostedFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace conformance;

// Xlib: every display opened while this is set makes its requests
// synchronously (as if XSynchronize were called on it), the plug-in's own
// connections included.
extern "C" int _Xdebug;

namespace
{
class XErrors : public HostedTest
{
};

::Display* hostDisplay = nullptr;

// As GTK's handler outside an error trap: any X error ends the process.
int abortOnXError (::Display* display, XErrorEvent* error)
{
    char text[128] = {};
    XGetErrorText (display, error->error_code, text, (int) sizeof (text) - 1);
    std::fprintf (stderr,
                  "X error on %s connection: %s (error code %d), request code %d, minor code %d, resource 0x%lx, "
                  "serial %lu\n",
                  display == hostDisplay ? "the host's" : "a plug-in's", text, (int) error->error_code, (int) error->request_code,
                  (int) error->minor_code, error->resourceid, error->serial);
    std::fflush (stderr);
    std::abort();
}

// For the life of a test: X errors abort, and X requests are synchronous.
struct AbortingXErrorHandler
{
    AbortingXErrorHandler()
    {
        // JUCE has opened the host's display and set its own handler by now.
        hostDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        _Xdebug = 1;
        if (hostDisplay != nullptr)
            XSynchronize (hostDisplay, True);
        previous = XSetErrorHandler (&abortOnXError);
    }

    ~AbortingXErrorHandler()
    {
        XSetErrorHandler (previous);
        if (hostDisplay != nullptr)
            XSynchronize (hostDisplay, False);
        _Xdebug = 0;
        hostDisplay = nullptr;
    }

    XErrorHandler previous = nullptr;
};

// Runs the message loop until the condition holds; false when it did not
// within the budget, which only ends a wait that failed.
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages (10);
    }
    return true;
}

// Lets a timer of the given interval fire count times: every timer of the
// process that falls due meanwhile has had its turn, however busy the
// machine is.
bool waitForTimerTicks (int count, int intervalMilliseconds = 20)
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (intervalMilliseconds);
    return waitUntil ([&ticker, count] { return ticker.ticks >= count; });
}

// Real input through xdotool, sent to whatever window is under the pointer
// or has the keyboard focus.
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool clickAt (juce::Point<int> screen, int button)
{
    return xdotool ({"mousemove", juce::String (screen.x), juce::String (screen.y), "click", juce::String (button)});
}

// The screen's pixels as 0xRRGGBB, read on a connection of the test's own:
// only the root window is asked about, which never goes away.
class ScreenReader
{
public:
    ScreenReader() : display (XOpenDisplay (nullptr)) {}
    ~ScreenReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    std::vector<std::uint32_t> read (juce::Rectangle<int> area) const
    {
        std::vector<std::uint32_t> pixels;
        if (display == nullptr || area.isEmpty())
            return pixels;
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back ((std::uint32_t) XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
        return pixels;
    }

private:
    ::Display* display;
};

// Writes a PNG of a part of the screen into the folder PLEXION_GUI_ARTIFACTS
// names, when it is set: what the screen showed when a wait failed.
void saveScreen (const ScreenReader& screen, juce::Rectangle<int> area, const juce::String& name)
{
    const auto folderPath = juce::SystemStats::getEnvironmentVariable ("PLEXION_GUI_ARTIFACTS", {});
    const auto pixels = screen.read (area);
    if (folderPath.isEmpty() || !juce::File::isAbsolutePath (folderPath) || pixels.empty())
        return;
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t) (y * area.getWidth() + x)]));
    const juce::File folder (folderPath);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

int channel (std::uint32_t pixel, int shift) { return (int) (pixel >> shift) & 0xff; }

// An unselected panel's frame, 0x9e9fa0, drawn about a pixel wide.
bool isFrameGrey (std::uint32_t pixel)
{
    return std::abs (channel (pixel, 16) - 0x9e) <= 24 && std::abs (channel (pixel, 8) - 0x9f) <= 24 &&
           std::abs (channel (pixel, 0) - 0xa0) <= 24;
}

// A selected panel's frame, 0xf0e32e (and the yellow of a knob).
bool isYellow (std::uint32_t pixel)
{
    const int r = channel (pixel, 16), g = channel (pixel, 8), b = channel (pixel, 0);
    return r >= 150 && g >= 140 && b <= 100 && r - b >= 80;
}

// Menu text on the dark board.
bool isBright (std::uint32_t pixel) { return std::max ({channel (pixel, 16), channel (pixel, 8), channel (pixel, 0)}) >= 150; }

int count (const std::vector<std::uint32_t>& pixels, bool (*kind) (std::uint32_t))
{
    return (int) std::count_if (pixels.begin(), pixels.end(), kind);
}

// The share of pixels that differ clearly between two reads of one area.
float changedShare (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0f;
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs ((int) ((a[i] >> shift) & 0xff) - (int) ((b[i] >> shift) & 0xff)) > 40)
            {
                ++changed;
                break;
            }
    return (float) changed / (float) a.size();
}

// A host's audio callback on a thread of its own: a block of noise every few
// milliseconds for the life of this object.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& instance, int blockSize)
        : thread (
              [this, &instance, blockSize]
              {
                  BlockRunner runner (instance, 7);
                  while (running)
                  {
                      runner.process (blockSize);
                      if (!runner.outputIsFinite())
                          finite = false;
                      ++blocks;
                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                  }
              })
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int getBlocks() const { return blocks; }
    bool allFinite() const { return finite; }

private:
    std::atomic<bool> running {true}, finite {true};
    std::atomic<int> blocks {0};
    std::thread thread;
};

// The editor's window geometry as it shows from outside: 1806 x 1024 logical
// units (a column of 180 on the left, then the board) at one scale.
struct EditorGeometry
{
    explicit EditorGeometry (juce::Rectangle<int> screenBounds)
        : bounds (screenBounds), scale ((float) screenBounds.getHeight() / 1024.0f), boardLeft ((int) (scale * 180.0f))
    {
    }

    // A point given in the board's logical units, on the screen.
    juce::Point<int> onBoard (float x, float y) const
    {
        return bounds.getTopLeft() + juce::Point<int> (boardLeft + (int) std::ceil (x * scale), (int) std::ceil (y * scale));
    }

    // The first panel of the top row: it starts at (83, 100) and is 2 cells
    // (139) wide for a Gain, 372 high.
    juce::Rectangle<int> firstPanel() const
    {
        const auto topLeft = onBoard (83.0f, 100.0f);
        return {topLeft.x, topLeft.y, (int) (139.0f * scale), (int) (372.0f * scale)};
    }

    juce::Rectangle<int> bounds;
    float scale;
    int boardLeft;
};

int cyclesToRun()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_EDITOR_CYCLES", {});
    return text.isNotEmpty() ? juce::jlimit (1, 10000, text.getIntValue()) : 200;
}

// One cycle of the editor as a person uses it in a host.
void openUseHideAndClose (juce::AudioPluginInstance& instance, const ScreenReader& screen)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window ("Plexion", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);

    ASSERT_TRUE (waitUntil ([&editor] { return editor->isShowing() && editor->getWidth() > 100; }));
    const EditorGeometry geometry (editor->getScreenBounds());

    // The Gain panel on the screen, its frame grey: not selected.
    const auto panel = geometry.firstPanel();
    const auto panelPixels = [&] { return screen.read (panel); };
    if (!waitUntil ([&] { return count (panelPixels(), isFrameGrey) > 300; }))
    {
        saveScreen (screen, geometry.bounds, "x-errors-not-shown");
        FAIL() << "the editor did not show its Gain panel";
    }
    const auto shownPanel = panelPixels();
    const int yellowBefore = count (shownPanel, isYellow);

    // Selected by a click on its face, left of the gain knob: the frame
    // turns yellow.
    ASSERT_TRUE (
        clickAt (panel.getTopLeft() + juce::Point<int> ((int) (15.0f * geometry.scale), (int) (180.0f * geometry.scale)), 1));
    if (!waitUntil ([&] { return count (panelPixels(), isYellow) > yellowBefore + 150; }))
    {
        saveScreen (screen, geometry.bounds, "x-errors-not-selected");
        FAIL() << "the panel did not show as selected";
    }

    // The board's menu, on a free part of the board: its light text shows on
    // the dark board, and goes with Escape.
    const auto menuAt = geometry.onBoard (700.0f, 600.0f);
    const juce::Rectangle<int> menuArea (menuAt.x + 2, menuAt.y + 2, 140, 120);
    const int brightBefore = count (screen.read (menuArea), isBright);
    ASSERT_TRUE (clickAt (menuAt, 3));
    if (!waitUntil ([&] { return count (screen.read (menuArea), isBright) > brightBefore + 200; }))
    {
        saveScreen (screen, geometry.bounds, "x-errors-no-menu");
        FAIL() << "the board's menu did not open";
    }
    ASSERT_TRUE (xdotool ({"key", "Escape"}));
    if (!waitUntil ([&] { return count (screen.read (menuArea), isBright) <= brightBefore + 10; }))
    {
        saveScreen (screen, geometry.bounds, "x-errors-menu-stays");
        FAIL() << "Escape did not close the board's menu";
    }

    // Hidden by the host, and left hidden while timers run.
    window.setVisible (false);
    EXPECT_TRUE (waitUntil ([&] { return changedShare (shownPanel, panelPixels()) > 0.5f; }))
        << "the host window did not go from the screen";
    EXPECT_TRUE (waitForTimerTicks (5));

    window.clearContentComponent();
    editor = nullptr;
    EXPECT_TRUE (waitUntil ([&instance] { return instance.getActiveEditor() == nullptr; }));
}
} // namespace

TEST_P (XErrors, NoneInManyCyclesOfOpeningUsingHidingAndClosingTheEditor)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "run this test through run-under-xvfb.sh";

    // Before the plug-in opens its connections.
    const AbortingXErrorHandler abortOnError;
    const ScreenReader screen;

    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    restorePluginState (format(), *instance, makeBinaryXml (makeStateXml ({}, makeGainNodeXml (0, 0.0, 1.0, 0.0))));
    instance->prepareToPlay (44100.0, 256);

    {
        const AudioThread audio (*instance, 256);
        ASSERT_TRUE (waitUntil ([&audio] { return audio.getBlocks() > 0; }));

        const int cycles = cyclesToRun();
        const auto start = juce::Time::getMillisecondCounter();
        for (int cycle = 0; cycle < cycles && !::testing::Test::HasFatalFailure(); ++cycle)
        {
            SCOPED_TRACE ("cycle " + juce::String (cycle));
            openUseHideAndClose (*instance, screen);
            if (::testing::Test::HasFailure())
                break;
        }
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        std::printf ("%d cycles in %.1f s\n", cycles, (double) elapsed / 1000.0);

        const int blocksBefore = audio.getBlocks();
        EXPECT_TRUE (waitUntil ([&] { return audio.getBlocks() > blocksBefore; })) << "the audio stopped";
        EXPECT_TRUE (audio.allFinite());
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (XErrors, XErrors, ::testing::Values (Format::vst3, Format::vst2), formatParamName);
