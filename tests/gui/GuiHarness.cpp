/*
 * Provides the window-test harness: real X input goes out through xdotool child processes, and
 * every input and wait then runs the message loop through pump, which also feeds JUCE's X readers
 * from Xlib's own queue unless a WithoutXQueueDrain is alive. waitUntil polls a condition in 10 ms
 * pumps, and waitFor, the window and paint checks and the mouse helpers all rest on it. A window
 * counts as shown once xwininfo reports it mapped at JUCE's position, and as painted once a grid
 * of screen pixels matches its snapshot. HostAudioThread runs blocks on its own thread until its
 * destructor clears the running flag and joins. Snapshots are written as PNG files into the
 * artifacts folder.
 */
#include "GuiHarness.h"

#include "ScreenGrab.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace gui
{
namespace
{
// Runs xdotool with its arguments as given (no shell in between, so any text
// can be typed), then lets JUCE take in the events.
bool xdotool (const juce::StringArray& arguments, int settleMilliseconds = 40)
{
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    juce::ChildProcess process;
    // A failed start, a run longer than 10 s and a nonzero exit all count as failure, but the loop
    // is pumped either way so events that did reach the server are taken in.
    const bool ok = process.start (command, 0) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
    pump (settleMilliseconds);
    return ok;
}

// Whether the X server shows the peer's window, mapped and with its top-left
// corner at the given screen position.
bool isOnScreenAt (juce::ComponentPeer& peer, juce::Point<int> topLeft)
{
    // xwininfo takes the window id as hexadecimal with a 0x prefix; the peer's native handle is
    // printed that way.
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer.getNativeHandle());
    juce::ChildProcess process;
    if (!process.start (juce::StringArray {"xwininfo", "-id", id}, juce::ChildProcess::wantStdOut))
        return false;
    const auto info = process.readAllProcessOutput();
    // Reads the integer that follows the first occurrence of a label; a label that is missing
    // yields an empty string, which reads as 0.
    const auto field = [&info] (const char* name) { return info.fromFirstOccurrenceOf (name, false, false).getIntValue(); };
    return info.contains ("Map State: IsViewable") && field ("Absolute upper-left X:") == topLeft.x &&
           field ("Absolute upper-left Y:") == topLeft.y;
}

bool writePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = artifactsFolder();
    // With no folder configured or no valid image nothing is written and the result is false, so a
    // test may call this unconditionally.
    if (folder == juce::File() || !image.isValid())
        return false;
    auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an older and longer PNG of the same name
    // would otherwise leave trailing bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

namespace
{
// Read by pump on every call; only WithoutXQueueDrain changes it.
bool drainXQueue = true;
} // namespace

// Keeps the previous value, so nested guards restore in reverse order: the inner one puts back
// false, the outer one true.
WithoutXQueueDrain::WithoutXQueueDrain() : wasDraining (drainXQueue) { drainXQueue = false; }

WithoutXQueueDrain::~WithoutXQueueDrain() { drainXQueue = wasDraining; }

void pump (int milliseconds)
{
    // Runs for the whole span even when nothing is pending.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    if (!drainXQueue)
        return;
    // JUCE reads X events when the connection's socket turns readable. Events
    // that an Xlib round trip (a repaint, a pointer query) has already moved
    // into Xlib's own queue wait there for the next activity on the socket,
    // which a test that sends one press and then waits never causes. The
    // registered callbacks take in whatever is queued (and return at once
    // when nothing is).
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // For example, a counter of 1000 and a timeout of 30000 give a deadline of 31000.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (!condition())
    {
        // At the deadline the condition is checked once more, so a change made during the last
        // pump still counts as success.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        // Short steps keep the overshoot past the moment the condition comes true to roughly one
        // step.
        pump (10);
    }
    return true;
}

::testing::AssertionResult waitFor (const char* what, const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    if (waitUntil (condition, timeoutMilliseconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << (juce::Time::getMillisecondCounter() - start) << " ms in vain for "
                                         << what;
}

::testing::AssertionResult waitForPostedMessages()
{
    // The flag lives on the heap and is shared with the lambda: if the wait times out, the message
    // delivered later still writes to live memory rather than to a freed local.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return waitFor ("the messages posted before", [&delivered] { return *delivered; });
}

::testing::AssertionResult waitForTimerTicks (int count, int intervalMilliseconds)
{
    // A local timer whose callback runs on the message thread during pumps, so the counter needs
    // no atomic; it stops when it goes out of scope at return.
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (intervalMilliseconds);
    return waitFor ("timer ticks", [&] { return ticker.ticks >= count; });
}

::testing::AssertionResult withinTimerTicks (int count, const std::function<bool()>& condition, int intervalMilliseconds)
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (intervalMilliseconds);
    // The condition is checked before the tick count, so a condition that is already true succeeds
    // even with no ticks at all.
    while (!condition())
    {
        if (ticker.ticks >= count)
            return ::testing::AssertionFailure()
                   << "not within " << count << " ticks of a " << intervalMilliseconds << " ms timer";
        // One-millisecond pumps check the condition often, so the number of ticks reported closely
        // bounds how late the change came.
        pump (1);
    }
    return ::testing::AssertionSuccess() << "after " << ticker.ticks << " ticks";
}

bool waitUntilShown (juce::Component& window)
{
    // A menu or a dialog may go while the loop runs: held safely, and the
    // wait ends when it is gone.
    const juce::Component::SafePointer<juce::Component> held (&window);
    // The result is kept apart from waitUntil's, which also ends with true when the window is
    // freed.
    bool shown = false;
    waitUntil (
        [&held, &shown]
        {
            auto* peer = held != nullptr ? held->getPeer() : nullptr;
            // isShowing reflects only JUCE's own view; the X server's map state and absolute
            // position are what input depends on.
            shown = peer != nullptr && held->isShowing() && isOnScreenAt (*peer, held->getScreenPosition());
            return shown || held == nullptr;
        });
    return shown;
}

::testing::AssertionResult waitUntilPainted (juce::Component& component, int timeoutMilliseconds)
{
    // An 8 by 8 grid gives 64 sample points, one at the centre of each cell.
    constexpr int grid = 8;
    const juce::Component::SafePointer<juce::Component> held (&component);
    const auto matches = [&held]
    {
        if (held == nullptr)
            return true;
        auto& c = *held;
        // Only what lies on the screen can be read back.
        const auto area = c.getScreenBounds().getIntersection (juce::Desktop::getInstance().getDisplays().getTotalBounds (false));
        std::vector<std::uint32_t> screen;
        // A failed grab returns false so that the wait tries again on its next step.
        if (area.isEmpty() || !grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), screen))
            return false;
        // Snapshot of the same area in the component's own coordinates at scale 1, so its pixels
        // line up with the rows of the screen buffer.
        const auto image = c.createComponentSnapshot (c.getLocalArea (nullptr, area), true, 1.0f);
        int same = 0;
        for (int i = 0; i < grid; ++i)
            for (int j = 0; j < grid; ++j)
            {
                // For a width of 200, the first column is sampled at x = 1 × 200 / 16 = 12 and the
                // last at 15 × 200 / 16 = 187.
                const int x = (2 * i + 1) * area.getWidth() / (2 * grid), y = (2 * j + 1) * area.getHeight() / (2 * grid);
                const auto painted = image.getPixelAt (x, y);
                // The grabbed values carry no alpha and are made opaque; the buffer is row-major
                // with rows as wide as the area.
                const auto shown = juce::Colour (0xff000000u | screen[(size_t) (y * area.getWidth() + x)]);
                // Each channel may differ by up to 24 of 255.
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 24; };
                if (near (painted.getRed(), shown.getRed()) && near (painted.getGreen(), shown.getGreen()) &&
                    near (painted.getBlue(), shown.getBlue()))
                    ++same;
            }
        // At least three quarters must match: 48 of the 64 points.
        return same * 4 >= grid * grid * 3;
    };
    auto painted = waitFor ("the screen to show the painted window", matches, timeoutMilliseconds);
    // When the component goes, matches returns true and the wait reports success, so that case has
    // to be turned into a failure here.
    if (held == nullptr)
        return ::testing::AssertionFailure() << "the window went before the screen showed it";
    return painted;
}

ShownWindow::ShownWindow (juce::Component& c, juce::Point<int> topLeft) : content (c)
{
    // The position is set before addToDesktop, so the peer is created at that spot.
    content.setTopLeftPosition (topLeft);
    content.addToDesktop (0);
    content.setVisible (true);
    content.toFront (true);
    // A failure is recorded, but the window stays up for the rest of the test.
    if (!waitUntilShown (content))
        ADD_FAILURE() << "the X server did not show the window";
}

ShownWindow::~ShownWindow()
{
    content.setVisible (false);
    content.removeFromDesktop();
    // Lets JUCE take in the X events that follow the window's removal before the next test starts.
    pump (20);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostAudioThread::PlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (playing.load());
    return info;
}

// thread is declared after playHead, running and blocks, so the lambda starts only once those
// members have been constructed.
HostAudioThread::HostAudioThread (juce::AudioProcessor& p, int blockSize, Signal signal, double bpm)
    : processor (p),
      thread (
          [this, blockSize, signal = std::move (signal), bpm]
          {
              // bpm is written on the audio thread before the processor receives the play head;
              // only playing is changed from other threads, hence its atomic.
              playHead.bpm = bpm;
              processor.setPlayHead (&playHead);
              // One buffer serves as both input and output of processBlock, so it needs as many
              // channels as the larger of the two sets.
              juce::AudioBuffer<float> buffer (
                  juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
              juce::MidiBuffer midi;
              while (running.load())
              {
                  // Without the clear, each block's input would be the previous block's output.
                  buffer.clear();
                  if (signal)
                      signal (buffer);
                  {
                      // processBlock runs under the processor's callback lock, the same lock other
                      // threads take to keep processBlock from running.
                      const juce::ScopedLock lock (processor.getCallbackLock());
                      processor.processBlock (buffer, midi);
                  }
                  // Counted after each block, so a test can wait for the count to move on past a
                  // change.
                  ++blocks;
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
{
}

HostAudioThread::~HostAudioThread()
{
    // The loop ends after at most the current block and its sleep.
    running = false;
    thread.join();
    // The play head is cleared only after the join, so the processor never holds a pointer to it
    // while a block runs or after this object is gone.
    processor.setPlayHead (nullptr);
}

juce::Point<int> screenPoint (const juce::Component& c, juce::Point<int> local) { return c.localPointToGlobal (local); }

juce::Point<int> screenCentre (const juce::Component& c) { return screenPoint (c, c.getLocalBounds().getCentre()); }

bool mouseMove (juce::Point<int> p)
{
    auto& desktop = juce::Desktop::getInstance();
    auto source = desktop.getMainMouseSource();
    // While a button is held JUCE follows the pointer wherever it goes; otherwise it does so only
    // over a showing window of this program.
    bool followed = source.isDragging();
    for (int i = 0; i < desktop.getNumComponents() && !followed; ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getScreenBounds().contains (p))
            followed = true;
    // A followed move gets no fixed settle time: the wait below takes its place.
    if (!xdotool ({"mousemove", juce::String (p.x), juce::String (p.y)}, followed ? 0 : 40))
        return false;
    // A move onto the pointer's own position brings no event.
    return !followed || waitUntil ([&source, p] { return source.getScreenPosition().roundToInt() == p; });
}
// A press counts once JUCE has taken it in (the desktop counts every press
// it sees), a release once JUCE's pointer holds no button any more: all
// motion before them has been taken in too, as X delivers events in order.
bool mouseDown (int button)
{
    auto& desktop = juce::Desktop::getInstance();
    // The desktop counts each press it takes in, so a change in the count shows that JUCE received
    // this one.
    const int presses = desktop.getMouseButtonClickCounter();
    return xdotool ({"mousedown", juce::String (button)}) &&
           waitUntil ([&desktop, presses] { return desktop.getMouseButtonClickCounter() != presses; });
}

bool mouseUp (int button)
{
    auto& desktop = juce::Desktop::getInstance();
    return xdotool ({"mouseup", juce::String (button)}) &&
           waitUntil ([&desktop] { return !desktop.getMainMouseSource().isDragging(); });
}

// Each step waits for the previous one, so the release cannot overtake the press.
bool click (juce::Point<int> p, int button) { return mouseMove (p) && mouseDown (button) && mouseUp (button); }

// No wait at all, since JUCE never sees presses on another process's window.
bool sendMouseDown (int button) { return xdotool ({"mousedown", juce::String (button)}); }

bool sendMouseUp (int button) { return xdotool ({"mouseup", juce::String (button)}); }

bool sendClick (juce::Point<int> p, int button) { return mouseMove (p) && sendMouseDown (button) && sendMouseUp (button); }

bool drag (juce::Point<int> from, juce::Point<int> to, int steps, int holdMilliseconds)
{
    // A drag always uses the left button.
    if (!mouseMove (from) || !mouseDown (1))
        return false;
    // For example, four steps from (0, 0) to (100, 0) move through 25, 50, 75 and 100.
    steps = juce::jmax (1, steps);
    bool ok = true;
    for (int i = 1; i <= steps; ++i)
    {
        const auto t = (float) i / (float) steps;
        const auto p = from.toFloat() + (to - from).toFloat() * t;
        // A failed step is remembered but the remaining moves still run, so that the button always
        // ends up released.
        ok = mouseMove (p.roundToInt()) && ok;
    }
    if (holdMilliseconds > 0)
        pump (holdMilliseconds);
    // The release runs even after failed moves.
    return mouseUp (1) && ok;
}

bool key (const juce::String& keys)
{
    // Keys are pressed 30 ms apart; splitting on spaces turns each name into its own argument, and
    // empty tokens left by doubled spaces are dropped.
    juce::StringArray arguments {"key", "--delay", "30"};
    arguments.addTokens (keys, " ", {});
    arguments.removeEmptyStrings();
    return xdotool (arguments, 80);
}

// "--" ends xdotool's options, so text that starts with a dash is typed as it stands.
bool type (const juce::String& text) { return xdotool ({"type", "--delay", "30", "--", text}, 80); }

juce::File artifactsFolder()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PLEXION_GUI_ARTIFACTS", {});
    // A relative path is treated the same as an unset variable.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return {};
    const juce::File folder (path);
    // Failure to create the folder is ignored here and shows up later, when writePng cannot open
    // the file.
    folder.createDirectory();
    return folder;
}

bool saveSnapshot (juce::Component& c, const juce::String& name)
{
    return writePng (c.createComponentSnapshot (c.getLocalBounds()), name);
}

bool saveScreenSnapshot (const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    juce::Rectangle<int> area;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
            area = area.isEmpty() ? c->getScreenBounds() : area.getUnion (c->getScreenBounds());
    if (area.isEmpty())
        return false;

    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (image);
        // Dark grey fills whatever no window covers.
        g.fillAll (juce::Colour (0xff202020));
        // Desktop order is back to front.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
                g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds()), c->getScreenX() - area.getX(),
                               c->getScreenY() - area.getY());
    }
    return writePng (image, name);
}
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes, or an invalid one, are never equal.
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace gui
