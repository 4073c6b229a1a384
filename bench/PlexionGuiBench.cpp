// What the editor costs: a board of every unit kind, every output patched,
// audio running in a host-like thread, the editor open, hidden and closed for
// a few seconds each, and the time the editor takes to open. Run it on an X
// server (bench/run-gui-bench.sh starts a private Xvfb):
//
//     plexion_gui_bench [--seconds=6] [--renderer=software|opengl|auto|all] [--open-only]
//
// CPU figures come from the kernel's per-thread run time
// (/proc/self/task/*/schedstat), so they hold on a busy machine; they are
// shares of one core. "editor" is everything but the audio thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/EditorLayout.h"
#include "editor/PlexionEditor.h"
#include "engine/Constants.h"
#include "engine/PlexionAudioProcessor.h"
#include "kit/SharedTick.h"
#include "testing/TestBoards.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace juce
{
// JUCE's own message-loop step (defined in its Linux messaging code): with
// false it waits for the next message or event and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
const char* const audioThreadName = "bench audio";

//==============================================================================
// Run time per thread, in nanoseconds, grouped: the message thread, the audio
// thread, JUCE's timer thread, everything else.
struct ThreadTimes
{
    double message = 0, audio = 0, timer = 0, other = 0;
    double editor() const { return message + timer + other; }
};

std::string readFirstLine (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    return line;
}

ThreadTimes sampleThreadTimes()
{
    ThreadTimes t;
    const auto pid = (int) getpid();
    for (const auto& entry :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto dir = entry.getFullPathName().toStdString();
        const double ns = std::atof (readFirstLine (dir + "/schedstat").c_str());
        const auto name = readFirstLine (dir + "/comm");
        if (entry.getFileName().getIntValue() == pid)
            t.message += ns;
        else if (name == audioThreadName)
            t.audio += ns;
        else if (name.rfind ("JUCE Timer", 0) == 0)
            t.timer += ns;
        else
            t.other += ns;
    }
    return t;
}

double residentMegabytes()
{
    std::istringstream in (readFirstLine ("/proc/self/statm"));
    double size = 0, resident = 0;
    in >> size >> resident;
    return resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double messageThreadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

//==============================================================================
// Counts the frames painted into the editor and the area each covers: a
// transparent layer over the whole editor, painted as part of every frame
// (on the render thread with OpenGL).
class FrameCounter : public juce::Component
{
public:
    FrameCounter()
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }

    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        ++frames;
        area = area.load() + (double) clip.getWidth() * (double) clip.getHeight();
    }

    std::atomic<int> frames {0};
    std::atomic<double> area {0.0};
};

//==============================================================================
// A host's audio thread: blocks of blockSize at sampleRate, in real time, a
// sine on the main input, the transport playing.
class HostAudio
{
public:
    explicit HostAudio (juce::AudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~HostAudio()
    {
        running = false;
        thread.join();
        processor.setPlayHead (nullptr);
    }

private:
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            return info;
        }
    };

    void run()
    {
        pthread_setname_np (pthread_self(), audioThreadName);
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                         blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto period = std::chrono::duration<double> ((double) blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = (float) (0.5 * std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
                for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                    buffer.setSample (ch, i, s);
            }
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    PlayHead playHead;
    std::atomic<bool> running {true};
    std::thread thread;
};

//==============================================================================
// Runs the message loop as a host's does: it blocks until a message or an
// event arrives (JUCE's runDispatchLoopUntil instead polls every millisecond,
// which would be counted as the editor's cost). A thread of its own posts one
// message when the time is up, so that nothing wakes the loop but the editor,
// the processor and the window system.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    std::thread waker (
        [end]
        {
            for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
                std::this_thread::sleep_for (std::chrono::microseconds ((long long) ((end - now) * 1000.0) + 100));
            juce::MessageManager::callAsync ([] {});
        });
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    waker.join();
}

// Every kind once, row by row from the left (the first board of every kind,
// when the kinds need more than one), every output patched.
void placeAndPatchEveryKind (PlexionAudioProcessor& p)
{
    placeLayout (p, everyKindBoards().front());
    const juce::ScopedLock sl (p.getCallbackLock());
    patchEveryOutput (p);
}

enum class Renderer
{
    software,
    opengl,
    automatic
};

const char* rendererName (Renderer r)
{
    return r == Renderer::software ? "software" : (r == Renderer::opengl ? "opengl" : "auto");
}

struct Editor
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    FrameCounter* counter = nullptr;
};

int userAreaWidth()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->userArea.getWidth() : 0;
}

// Opens the editor as a top-level window and waits for its first frame;
// returns the wall and message-thread CPU seconds that took.
std::pair<double, double> openEditor (PlexionAudioProcessor& p, Renderer renderer, Editor& e, FrameCounter& counter)
{
    const auto wall = juce::Time::getMillisecondCounterHiRes();
    const auto cpu = messageThreadSeconds();
    if (renderer == Renderer::automatic)
        e.editor.reset (p.createEditor());
    else
        e.editor = std::make_unique<PlexionEditor> (p, editorScaleFor (userAreaWidth()), renderer == Renderer::opengl);
    counter.frames = 0;
    counter.area = 0.0;
    counter.setBounds (e.editor->getLocalBounds());
    e.editor->addAndMakeVisible (counter);
    e.editor->setTopLeftPosition (20, 20);
    e.editor->addToDesktop (0);
    e.editor->setVisible (true);
    // The first frame comes from the window's blank timer: the loop waits
    // for messages until it has painted.
    while (counter.frames.load() == 0)
        juce::dispatchNextMessageOnSystemQueue (false);
    return {(juce::Time::getMillisecondCounterHiRes() - wall) / 1000.0, messageThreadSeconds() - cpu};
}

void closeEditor (Editor& e, FrameCounter& counter)
{
    if (e.editor == nullptr)
        return;
    e.editor->removeChildComponent (&counter);
    e.editor->removeFromDesktop();
    e.editor.reset();
}

struct Phase
{
    ThreadTimes perSecond;
    double frames = 0, areaPerFrame = 0, residentMb = 0;
};

Phase measure (int seconds, FrameCounter* counter)
{
    pump (500); // settle
    const auto before = sampleThreadTimes();
    const int frames0 = counter != nullptr ? counter->frames.load() : 0;
    const double area0 = counter != nullptr ? counter->area.load() : 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pump (seconds * 1000);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto after = sampleThreadTimes();

    Phase result;
    const auto share = [elapsed] (double a, double b) { return (b - a) * 1e-9 / elapsed * 100.0; };
    result.perSecond = {share (before.message, after.message), share (before.audio, after.audio),
                        share (before.timer, after.timer), share (before.other, after.other)};
    if (counter != nullptr)
    {
        const int frames = counter->frames.load() - frames0;
        result.frames = frames / elapsed;
        result.areaPerFrame = frames > 0 ? (counter->area.load() - area0) / frames : 0.0;
    }
    result.residentMb = residentMegabytes();
    return result;
}

void printPhase (const char* renderer, const char* situation, const Phase& r, double editorPixels)
{
    std::printf ("%-9s %-22s %8.2f %8.2f %8.2f %8.2f %8.2f %8.1f %10.0f %6.1f%% %8.0f\n", renderer, situation,
                 r.perSecond.editor(), r.perSecond.message, r.perSecond.timer, r.perSecond.other, r.perSecond.audio, r.frames,
                 r.areaPerFrame, editorPixels > 0 ? 100.0 * r.areaPerFrame / editorPixels : 0.0, r.residentMb);
}

void runRenderer (Renderer renderer, int seconds, bool openOnly)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    PlexionAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    placeAndPatchEveryKind (p);

    HostAudio audio (p);
    FrameCounter counter;
    Editor e;
    const auto name = rendererName (renderer);

    const auto first = openEditor (p, renderer, e, counter);
    const double pixels = (double) e.editor->getWidth() * (double) e.editor->getHeight();
    const int layoutWidth = e.editor->getWidth(), layoutHeight = e.editor->getHeight();
    printPhase (name, "open", measure (seconds, &counter), pixels);
    if (openOnly)
    {
        closeEditor (e, counter);
        return;
    }

    e.editor->setVisible (false);
    printPhase (name, "hidden", measure (seconds, &counter), pixels);
    e.editor->setVisible (true);
    pump (200);

    closeEditor (e, counter);
    printPhase (name, "closed", measure (seconds, nullptr), pixels);

    // What JUCE's window alone costs, with nothing of ours in it: the floor
    // under the "open" and "hidden" lines.
    {
        struct Plain : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        } plain;
        plain.setOpaque (true);
        plain.setBounds (20, 20, layoutWidth, layoutHeight);
        plain.addToDesktop (0);
        plain.setVisible (true);
        printPhase (name, "empty JUCE window", measure (seconds, nullptr), pixels);
        plain.setVisible (false);
        printPhase (name, "same, hidden", measure (seconds, nullptr), pixels);
        plain.removeFromDesktop();
    }
    std::printf ("%-9s with the editor closed the shared tick has %d clients and %s\n", name,
                 SharedTick::getInstance().getNumClients(), SharedTick::getInstance().isRunning() ? "runs" : "is stopped");

    const auto again = openEditor (p, renderer, e, counter);
    std::printf ("%-9s first open %.3f s (message thread %.3f s CPU), re-open %.3f s (%.3f s CPU)\n", name, first.first,
                 first.second, again.first, again.second);
    closeEditor (e, counter);
}

void run (const juce::StringArray& args)
{
    int seconds = 6;
    juce::String renderers = "all";
    bool openOnly = false;
    for (const auto& a : args)
    {
        if (a.startsWith ("--seconds="))
            seconds = juce::jmax (1, a.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (a.startsWith ("--renderer="))
            renderers = a.fromFirstOccurrenceOf ("=", false, false);
        else if (a == "--open-only")
            openOnly = true;
    }

    std::printf ("Every kind on the board, every output patched, a 220 Hz sine in %d-sample blocks at %.0f Hz;\n", blockSize,
                 sampleRate);
    std::printf ("%d s per situation; CPU as %% of one core from thread run times.\n\n", seconds);
    std::printf ("%-9s %-22s %8s %8s %8s %8s %8s %8s %10s %7s %8s\n", "renderer", "situation", "editor", "message", "timer",
                 "other", "audio", "frames/s", "px/frame", "of all", "RSS MB");

    for (auto r : {Renderer::software, Renderer::opengl, Renderer::automatic})
        if (renderers == "all" || renderers == rendererName (r))
            runRenderer (r, seconds, openOnly);
}

class GuiBenchApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "plexion_gui_bench"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        run (getCommandLineParameterArray());
        std::fflush (stdout);
        quit();
    }

    void shutdown() override {}
};

juce::JUCEApplicationBase* createApplication() { return new GuiBenchApplication(); }
} // namespace

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
