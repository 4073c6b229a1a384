#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

// Helpers for tests that open real windows on the X server that
// run-under-xvfb.sh starts for each test. Every call runs on the message
// thread (the tests themselves run there) and pumps the message loop so that
// JUCE sees the X events before the call returns.
namespace gui
{
// Runs the message loop for the given time. Not a way to wait for something:
// wait for a condition instead (waitFor). Then, unless a WithoutXQueueDrain
// lives, JUCE's readers take in what waits in their queues (below).
void pump (int milliseconds = 50);

// pump, and every wait and input built on it, lets JUCE's X reader take in
// the events an Xlib round trip left in Xlib's own queue, after every run of
// the message loop: with that, no window test depends on the program doing so
// itself. While one of these lives the harness does not, and only what the
// program does (its XEventQueueWatch) brings such events in.
class WithoutXQueueDrain
{
public:
    WithoutXQueueDrain();
    ~WithoutXQueueDrain();

private:
    const bool wasDraining;

    JUCE_DECLARE_NON_COPYABLE (WithoutXQueueDrain)
};

// Keeps the message loop running while a person holds a button or a key for
// the given time.
inline void hold (int milliseconds) { pump (milliseconds); }

// Runs the message loop until every message posted before (an async update,
// a callAsync) has been delivered: one posted now comes after them.
::testing::AssertionResult waitForPostedMessages();

// Waits until a juce::Timer of the given interval has fired count times:
// every timer of the program that falls due within that span has then had
// its turn, however busy the machine is (popup menus, for one, check the
// mouse buttons on a timer).
::testing::AssertionResult waitForTimerTicks (int count, int intervalMilliseconds = 20);

// Whether the condition comes true before a juce::Timer of the given interval
// has fired count times: a bound on how late a timer-driven change may come
// that holds on a busy machine as on an idle one, where a bound in clock time
// does not.
::testing::AssertionResult withinTimerTicks (int count, const std::function<bool()>& condition, int intervalMilliseconds = 20);

// The budget of a wait: it only ends a wait that failed. Under load (several
// test programs, X servers and builds on few cores) the X server and the
// timers may take seconds.
inline constexpr int defaultTimeout = 30000;

// Runs the message loop until the condition holds or the time runs out;
// returns the condition.
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = defaultTimeout);

// The same, failing with a message that names what was awaited.
::testing::AssertionResult waitFor (const char* what, const std::function<bool()>& condition,
                                    int timeoutMilliseconds = defaultTimeout);

// Waits until the X server shows a top-level component's window where JUCE
// placed it: X maps windows asynchronously, and the pointer and the keyboard
// find a window only once it is mapped.
bool waitUntilShown (juce::Component& topLevel);

// Waits until the screen shows what a shown component paints: most of a grid
// of points over it match its own snapshot. Screenshots of the screen are
// taken only after this.
::testing::AssertionResult waitUntilPainted (juce::Component&, int timeoutMilliseconds = defaultTimeout);

// Shows a component as a top-level window without a title bar, its top-left
// corner at a screen position, for the lifetime of this object; waits until
// the X server shows the window there.
class ShownWindow
{
public:
    explicit ShownWindow (juce::Component& content, juce::Point<int> topLeft = {100, 100});
    ~ShownWindow();

private:
    juce::Component& content;

    JUCE_DECLARE_NON_COPYABLE (ShownWindow)
};

// Runs a processor's audio as a host does while the test drives the user
// interface: every 10 ms one block of blockSize samples (main and side-chain
// channels) through processBlock, under the callback lock, on a thread of its
// own, for the lifetime of this object. The block is silent unless a signal
// is given: it is called on the audio thread with the cleared block before
// each one and fills the input. The processor must be prepared for
// blockSize. Its play head is the host's transport at the given tempo,
// stopped until setPlaying.
class HostAudioThread
{
public:
    using Signal = std::function<void (juce::AudioBuffer<float>&)>;

    HostAudioThread (juce::AudioProcessor&, int blockSize, Signal signal = {}, double bpm = 120.0);
    ~HostAudioThread();

    int getBlocksProcessed() const noexcept { return blocks.load(); }

    // Starts or stops the transport; the next block sees it.
    void setPlaying (bool shouldPlay) noexcept { playHead.playing = shouldPlay; }

private:
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
        std::atomic<bool> playing {false};
        double bpm = 120.0;
    };

    juce::AudioProcessor& processor;
    PlayHead playHead;
    std::atomic<bool> running {true};
    std::atomic<int> blocks {0};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (HostAudioThread)
};

// A component a test uses across runs of the message loop (pump, the waits,
// settled, mouse and key input) that the program may free meanwhile: every
// rebuild of the editor's panels frees the panels and all their widgets, and
// a host's state restore or program change starts one from the host's own
// thread at any time. A test holds no reference or raw pointer to such a
// component across the loop; it holds one of these, which keeps a
// SafePointer taken when it is made and, once that one is gone, finds the
// component again the way it found it first (by its panel's slot and its
// name, say). get() is null while there is none; * and -> fail the test then
// (an exception that GoogleTest reports), where a reference would crash.
template <typename C> class Held
{
public:
    explicit Held (std::function<C*()> finder) : find (std::move (finder)), held (find()) {}

    C* get()
    {
        if (held == nullptr)
            held = find();
        return held.getComponent();
    }

    C& operator*()
    {
        if (auto* c = get())
            return *c;
        ADD_FAILURE() << "the component was freed and none has taken its place";
        throw std::runtime_error ("a held component is gone");
    }

    C* operator->() { return &**this; }

private:
    std::function<C*()> find;
    juce::Component::SafePointer<C> held;
};

// Screen coordinates of a point of a component (logical pixels; Xvfb runs at
// scale 1, so they are X's pixels too).
juce::Point<int> screenPoint (const juce::Component&, juce::Point<int> local);
juce::Point<int> screenCentre (const juce::Component&);

// Real X input through xdotool. Buttons: 1 left, 2 middle, 3 right. Each
// returns false when xdotool failed. A press and a release return once JUCE
// has taken them in (a press must land on one of this program's windows); a
// move too when it ends over one of this program's windows or a button is
// held (JUCE then follows the pointer); a move elsewhere and a key return
// after a short run of the message loop: wait for what they should change.
bool mouseMove (juce::Point<int> screen);
bool mouseDown (int button = 1);
bool mouseUp (int button = 1);
bool click (juce::Point<int> screen, int button = 1);
// The same for a window of another process: sent, and not waited for.
bool sendMouseDown (int button = 1);
bool sendMouseUp (int button = 1);
bool sendClick (juce::Point<int> screen, int button = 1);
// Presses at from, moves to to in steps (the message loop runs between
// them), holds holdMilliseconds before releasing.
bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 8, int holdMilliseconds = 0);
// xdotool key names, space separated: "Down Down Return", "ctrl+a", "BackSpace".
bool key (const juce::String& keys);
// Types a text into whatever has the keyboard focus (click into a text field
// first: without a window manager nothing else gives it focus).
bool type (const juce::String& text);

// The folder named by PLEXION_GUI_ARTIFACTS (created on demand), or an
// invalid File when the variable is unset: then snapshots are not written.
juce::File artifactsFolder();

// Writes name.png of a component as it paints now; true when written.
bool saveSnapshot (juce::Component&, const juce::String& name);

// Writes name.png of every visible top-level window (menus and alert
// windows included), composed at their screen positions.
bool saveScreenSnapshot (const juce::String& name);
// Whether two pictures are valid, of one size and equal pixel for pixel.
bool samePixels (const juce::Image& a, const juce::Image& b);

} // namespace gui
