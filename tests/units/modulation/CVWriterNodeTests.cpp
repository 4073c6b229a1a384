#include <gtest/gtest.h>

#include "BoardChangePauses.h"
#include "UnitTestSupport.h"
#include "kit/KitTestSupport.h"
#include "units/modulation/CVWriterNode.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
constexpr int cvWriterType = 13;

// What a host sees of the processor's parameters, from any thread.
struct HostLog : juce::AudioProcessorListener
{
    enum Kind
    {
        value,
        begin,
        end
    };

    // The thread a call came on.
    enum Thread
    {
        messageThread,
        audioThread,
        anotherThread
    };
    static Thread thisThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread() ? messageThread
               : onATestAudioThread                             ? audioThread
                                                                : anotherThread;
    }

    struct Event
    {
        Kind kind;
        int index;
        float value;
        std::thread::id thread = std::this_thread::get_id();
        Thread where = thisThread();
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { add ({value, index, v}); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ({begin, index, 0.0f}); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ({end, index, 0.0f}); }

    void add (Event e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (e);
    }

    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (events, {});
    }

    static int count (const std::vector<Event>& events, Kind kind, int index)
    {
        return (int) std::count_if (events.begin(), events.end(), [=] (auto& e) { return e.kind == kind && e.index == index; });
    }

    static std::vector<float> valuesOf (const std::vector<Event>& events, int index)
    {
        std::vector<float> result;
        for (auto& e : events)
            if (e.kind == value && e.index == index)
                result.push_back (e.value);
        return result;
    }

    std::mutex mutex;
    std::vector<Event> events;
};

// The host state of an empty board.
juce::MemoryBlock emptyBoardState()
{
    PlexionAudioProcessor source;
    return saveState (source);
}

void waitMs (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Runs the message loop until the unit's transport timer has ticked after
// this call: JUCE calls its timers in the order they fall due, and a timer
// started now with twice the unit's period falls due after the unit's next
// tick.
bool waitForTransportTick()
{
    auto fired = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (2 * CVWriterNode::transportPeriodMs, [fired] { *fired = true; });
    return dispatchUntil ([fired] { return *fired; });
}

// A CVWriter in slot 0 (host parameters 0 to 3) with a test source on
// "cv_2_in", and a host listening to the processor.
struct CVWriterBoard : ::testing::Test
{
    static constexpr int blockSize = 256;

    CVWriterBoard() : source (blockSize)
    {
        p.setPlayHead (&playHead);
        p.prepareToPlay (44100.0, blockSize);
        p.createNode (cvWriterType, 0);
        unit = dynamic_cast<CVWriterNode*> (p.getNodeInSlot (0));
        unit->setInputJack (1, &source.record);
        // The host hears of the new unit's values from the message thread;
        // the test's host starts listening after that.
        dispatchPostedMessages();
        p.addListener (&host);
    }

    ~CVWriterBoard() override
    {
        p.removeListener (&host);
        p.setPlayHead (nullptr);
    }

    void runBlocks (int count) { runSilentBlocks (p, count, blockSize); }

    void setPlaying (bool playing)
    {
        playHead.info.setIsPlaying (playing);
        runBlocks (1);
        unit->transportTick().tellHost();
    }

    TestPlayHead playHead;
    PlexionAudioProcessor p;
    FakeOutputJack source;
    HostLog host;
    CVWriterNode* unit = nullptr;
};
} // namespace

TEST (CVWriter, DefaultStatePairsParametersWithInputs)
{
    const auto tree = CVWriterNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "CVWriter");
    const auto params = tree.getChildWithName ("params");
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (params.getNumChildren(), 4);
    ASSERT_EQ (io.getNumChildren(), 4);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (params.getChild (k).getType().toString(), "cv_" + juce::String (k + 1));
        EXPECT_EQ (io.getChild (k).getType().toString(), "cv_" + juce::String (k + 1) + "_in");
        EXPECT_TRUE ((bool) io.getChild (k)["i_is_input"]);
        EXPECT_EQ (params.getChild (k)["p_mod_id"].toString(), io.getChild (k)["i_id"].toString());
        EXPECT_DOUBLE_EQ ((double) params.getChild (k)["p_min"], -1.0);
        EXPECT_DOUBLE_EQ ((double) params.getChild (k)["p_value"], 0.0);
    }
}

TEST (CVWriter, SamplesEveryIntervalPlusOneAcrossBlocks)
{
    CVWriterNode unit (nullptr, {});
    unit.prepare (44100.0, 100, 2);
    EXPECT_EQ (unit.getSampleInterval(), 220);

    // Sample i of every block reads i / 1000, so a value tells where it was taken.
    FakeOutputJack source (100);
    for (int i = 0; i < 100; ++i)
        source.set (i, (float) i / 1000.0f);
    unit.setInputJack (2, &source.record);
    auto expectTakenAt = [] (int indexInBlock) { return ((float) indexInBlock / 1000.0f + 1.0f) / 2.0f; };

    BlockRunner runner (100);
    switchWriting (unit, true);

    // Taken at samples 0, 221, 442: blocks 0, 2 and 4 at offsets 0, 21 and 42.
    const float expected[] = {expectTakenAt (0), expectTakenAt (0), expectTakenAt (21), expectTakenAt (21), expectTakenAt (42)};
    for (float e : expected)
    {
        runner.run (unit);
        EXPECT_FLOAT_EQ (unit.getSampledValue (2), e);
        EXPECT_FLOAT_EQ (unit.getSampledValue (0), 0.5f); // unpatched reads 0
    }

    // Off: the values read 0 after the next block and the counter stands still
    // (58 samples into the interval).
    switchWriting (unit, false);
    runner.run (unit);
    EXPECT_EQ (unit.getSampledValue (2), 0.0f);

    switchWriting (unit, true);
    runner.run (unit); // counter 58 -> 158: nothing taken
    EXPECT_EQ (unit.getSampledValue (2), 0.0f);
    runner.run (unit); // taken at offset 63
    EXPECT_FLOAT_EQ (unit.getSampledValue (2), expectTakenAt (63));
    switchWriting (unit, false);

    unit.prepare (48000.0, 100, 2);
    EXPECT_EQ (unit.getSampleInterval(), 240);
}

TEST_F (CVWriterBoard, HostRecordsGesturesAndValuesWhileWriting)
{
    switchWriting (*unit, true);
    auto events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::begin, 1), 1);
    for (int index : {0, 2, 3})
        EXPECT_EQ (HostLog::count (events, HostLog::begin, index), 0) << "unpatched input " << index;

    struct Step
    {
        float input, recorded;
    };
    for (auto step : {Step {-1.0f, 0.0f}, Step {0.0f, 0.5f}, Step {1.0f, 1.0f}, Step {0.5f, 0.75f}, Step {3.0f, 1.0f}})
    {
        source.fill (step.input);
        runBlocks (1);
        // The 8 ms timer hands the newly sampled value to the host.
        std::vector<float> values;
        dispatchUntil (
            [&]
            {
                const auto more = HostLog::valuesOf (host.take(), 1);
                values.insert (values.end(), more.begin(), more.end());
                return !values.empty() && std::abs (values.back() - step.recorded) < 1.0e-6f;
            });
        ASSERT_FALSE (values.empty()) << step.input;
        EXPECT_FLOAT_EQ (values.back(), step.recorded) << step.input;
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (1))->getValue(), step.recorded);
    }

    switchWriting (*unit, false);
    events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);

    // Nothing reaches the host once writing is off.
    source.fill (-1.0f);
    runBlocks (2);
    waitMs (40);
    events = host.take();
    EXPECT_TRUE (events.empty()) << events.size() << " events after writing stopped";
    // The timer stops on the message thread.
    dispatchPostedMessages();
    EXPECT_FALSE (unit->isWriteTimerRunning());
    for (int index : {0, 2, 3})
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (index))->getValue(), 0.5f);
}

TEST_F (CVWriterBoard, SwitchingOffEndsAGestureWhoseCableWasRemoved)
{
    switchWriting (*unit, true);
    unit->setInputJack (1, nullptr);
    switchWriting (*unit, false);

    const auto events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::begin, 1), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);
    EXPECT_FALSE (unit->isGestureOpen (1));
}

TEST_F (CVWriterBoard, HostStopEndsWriting)
{
    int stopped = 0;
    unit->onWriteStopped = [&] { ++stopped; };

    setPlaying (true);
    switchWriting (*unit, true);
    host.take();

    setPlaying (false);
    EXPECT_FALSE (unit->isWriting());
    EXPECT_EQ (stopped, 1);
    EXPECT_EQ (HostLog::count (host.take(), HostLog::end, 1), 1);
    EXPECT_FALSE (unit->isGestureOpen (1));

    // The timer idles; starting the host again does not switch writing back on.
    source.fill (1.0f);
    runBlocks (1);
    waitMs (30);
    EXPECT_TRUE (HostLog::valuesOf (host.take(), 1).empty());
    setPlaying (true);
    EXPECT_FALSE (unit->isWriting());

    // A stop while not writing still calls back.
    setPlaying (false);
    EXPECT_EQ (stopped, 2);
    EXPECT_TRUE (host.take().empty());
}

TEST_F (CVWriterBoard, TransportTimerRunsOnTheMessageThread)
{
    int stopped = 0;
    unit->onWriteStopped = [&] { ++stopped; };

    playHead.info.setIsPlaying (true);
    runBlocks (1);
    ASSERT_TRUE (waitForTransportTick());
    switchWriting (*unit, true);
    playHead.info.setIsPlaying (false);
    runBlocks (1);
    ASSERT_TRUE (waitForTransportTick());

    EXPECT_EQ (stopped, 1);
    EXPECT_FALSE (unit->isWriting());
}

TEST_F (CVWriterBoard, RemovingTheUnitWhileWritingClosesItsGesture)
{
    source.fill (0.0f);
    switchWriting (*unit, true);
    runBlocks (1);
    waitMs (20);

    p.removeNode (0);
    // The host hears of the end from the message thread.
    dispatchPostedMessages();
    auto events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::begin, 1), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);

    // No timer of the gone unit writes any more.
    waitMs (40);
    events = host.take();
    EXPECT_EQ (HostLog::valuesOf (events, 1).size(), 0u);
}

namespace
{
// Waits until a counter reaches target, or until stop is set. The read is
// relaxed, and so are the counters' writes: a wait on another thread's count
// must not order that thread's work before the waiting thread's calls, so
// that ThreadSanitizer judges only the ordering the code under test makes.
bool waitForCount (const std::atomic<int>& count, int target, const std::atomic<bool>& stop)
{
    while (count.load (std::memory_order_relaxed) < target)
    {
        if (stop.load (std::memory_order_relaxed))
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A message-thread timer of the unit's period: it counts its turns and
// switches a unit's writing on again whenever a host stop switched it off.
struct TransportTurns : juce::Timer
{
    explicit TransportTurns (CVWriterNode& w) : writer (w) { startTimer (CVWriterNode::transportPeriodMs); }
    ~TransportTurns() override { stopTimer(); }

    void timerCallback() override
    {
        if (!writer.isWriting())
            switchWriting (writer, true);
        turns.fetch_add (1, std::memory_order_relaxed);
    }

    CVWriterNode& writer;
    std::atomic<int> turns {0};
};
} // namespace

// The message loop runs here, so the units' 33 ms transport timers fire while
// a host thread prepares the board (every CVWriter's prepare) at changing
// rates and adds a CVWriter and deletes it again as its timer falls due, and
// an audio thread starts and stops the transport. Under ThreadSanitizer
// (scripts/tsan.sh) an access to a unit that is not ordered with another
// thread's fails the run. The unit keeps its thread rules throughout:
// gestures begin and end, and the stop is called back, on the message thread;
// and afterwards a host stop still ends writing.
TEST (CVWriter, TransportWatchBesideHostAndAudioThreads)
{
    constexpr int minRounds = 16;
    constexpr int addedSlot = 40;
    const auto messageThread = std::this_thread::get_id();

    TestPlayHead playHead;
    PlexionAudioProcessor p;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 256);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", 0));
    auto* lfo = placeUnit (p, "LFO", 1);
    placeUnit (p, "CVWriter", 3);
    placeUnit (p, "CVWriter", 4);
    ASSERT_TRUE (writer != nullptr && lfo != nullptr);
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *writer, "cv_1_in"));
    }
    const int writtenIndex = writer->getFirstHostParameter();

    HostLog host;
    p.addListener (&host);
    int stops = 0;
    bool stopOffMessageThread = false;
    writer->onWriteStopped = [&]
    {
        ++stops;
        stopOffMessageThread = stopOffMessageThread || std::this_thread::get_id() != messageThread;
    };

    std::atomic<bool> stop {false};
    std::atomic<int> hostRounds {0}, audioRounds {0};
    auto turns = std::make_unique<TransportTurns> (*writer);

    std::thread hostThread (
        [&]
        {
            const double rates[] = {22050.0, 44100.0, 96000.0, 192000.0, 48000.0};
            for (int round = 0; !stop.load (std::memory_order_relaxed); ++round)
            {
                if (!waitForCount (turns->turns, turns->turns.load (std::memory_order_relaxed) + 1, stop))
                    break;
                // Every unit's timer falls due again a period after a prepare,
                // with the next turn; a CVWriter added at the other turn is
                // deleted as its timer falls due, a turn after that prepare.
                if (round % 2 == 0)
                {
                    p.prepareToPlay (rates[(round / 2) % 5], 256);
                }
                else
                {
                    p.removeNode (addedSlot);
                    p.createNode (getUnitTypeIndex ("CVWriter"), addedSlot);
                }
                hostRounds.fetch_add (1, std::memory_order_relaxed);
            }
        });

    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            for (int round = 0; !stop.load (std::memory_order_relaxed); ++round)
            {
                // Each transport state lasts three turns of the timer.
                playHead.info.setIsPlaying (round % 2 == 0);
                buffer.clear();
                runBlock (p, buffer);
                if (!waitForCount (turns->turns, turns->turns.load (std::memory_order_relaxed) + 3, stop))
                    break;
                audioRounds.fetch_add (1, std::memory_order_relaxed);
            }
        });

    const bool enough = dispatchUntil (
        [&]
        {
            return hostRounds.load (std::memory_order_relaxed) >= minRounds &&
                   audioRounds.load (std::memory_order_relaxed) >= minRounds / 3;
        },
        120000);
    stop = true;
    hostThread.join();
    audioThread.join();
    EXPECT_TRUE (enough) << "host rounds " << hostRounds.load() << ", audio rounds " << audioRounds.load();
    turns.reset();

    // Afterwards a host stop still ends writing.
    p.prepareToPlay (48000.0, 256);
    playHead.info.setIsPlaying (true);
    runSilentBlocks (p, 1, 256);
    ASSERT_TRUE (waitForTransportTick());
    switchWriting (*writer, true);
    const int stopsBefore = stops;
    playHead.info.setIsPlaying (false);
    runSilentBlocks (p, 1, 256);
    ASSERT_TRUE (waitForTransportTick());
    EXPECT_FALSE (writer->isWriting());
    EXPECT_EQ (stops, stopsBefore + 1);
    EXPECT_FALSE (stopOffMessageThread);

    p.removeListener (&host);
    const auto events = host.take();
    EXPECT_GE (HostLog::count (events, HostLog::begin, writtenIndex), 1);
    EXPECT_GE (HostLog::count (events, HostLog::end, writtenIndex), 1);
    for (const auto& e : events)
        if (e.kind != HostLog::value)
        {
            EXPECT_EQ (e.thread, messageThread) << (e.kind == HostLog::begin ? "begun" : "ended") << " on another thread";
        }
}

namespace
{
// Walks a host's log in order: a value the writer wrote (off the message
// thread) while no gesture was open on its parameter, and the gestures left
// open at the end.
struct GestureCheck
{
    explicit GestureCheck (const std::vector<HostLog::Event>& events)
    {
        std::map<int, int> open;
        for (const auto& e : events)
        {
            if (e.kind == HostLog::begin)
                ++open[e.index];
            else if (e.kind == HostLog::end)
                --open[e.index];
            else if (e.thread != messageThread && open[e.index] <= 0)
                ++valuesOutsideAGesture;
        }
        for (const auto& [index, count] : open)
            if (count != 0)
                ++leftOpen;
    }

    const std::thread::id messageThread = std::this_thread::get_id();
    int valuesOutsideAGesture = 0, leftOpen = 0;
};
} // namespace

// A unit before a writing CVWriter goes, so its host parameters move (cv_2 from
// index 4 to 1): the gesture ends on the old index and begins on the new one,
// and the writer writes the new index only inside it. No value reaches the host
// outside a gesture, and none stays open once writing stops.
TEST (CVWriter, WritingFollowsItsBindings)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    placeUnit (p, "Gain", 0); // host parameters 0..2
    auto* lfo = placeUnit (p, "LFO", 3);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", 6));
    ASSERT_TRUE (lfo != nullptr && writer != nullptr);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *writer, "cv_2_in"));
    const int before = writer->getFirstHostParameter() + 1;
    dispatchPostedMessages();

    HostLog host;
    p.addListener (&host);
    std::vector<HostLog::Event> events;
    const auto wroteTo = [&] (int index)
    {
        return dispatchUntil (
            [&]
            {
                runSilentBlocks (p, 1, 256);
                auto more = host.take();
                events.insert (events.end(), more.begin(), more.end());
                // A written value: one inside a gesture begun on the index.
                const auto begun = std::find_if (events.rbegin(), events.rend(),
                                                 [&] (auto& e) { return e.kind == HostLog::begin && e.index == index; });
                return begun != events.rend() &&
                       std::any_of (events.rbegin(), begun,
                                    [&] (auto& e) { return e.kind == HostLog::value && e.index == index; });
            });
    };

    switchWriting (*writer, true);
    ASSERT_TRUE (wroteTo (before));
    p.removeNode (0);
    const int after = writer->getFirstHostParameter() + 1;
    ASSERT_NE (after, before);
    ASSERT_TRUE (wroteTo (after));
    switchWriting (*writer, false);
    dispatchPostedMessages();
    auto rest = host.take();
    events.insert (events.end(), rest.begin(), rest.end());
    p.removeListener (&host);

    const GestureCheck check (events);
    EXPECT_EQ (check.valuesOutsideAGesture, 0);
    EXPECT_EQ (check.leftOpen, 0);
    EXPECT_EQ (HostLog::count (events, HostLog::begin, before), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::end, before), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::begin, after), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::end, after), 1);
}

// A VST3 host (its UI thread lent while an editor is on screen) restores on a
// thread of its own while it holds its lock, which it takes in its callbacks,
// and the restore replaces a writing CVWriter whose latest value is inside
// the host's callback on the message thread, waiting for that lock. Freeing
// the unit waits for no such call: the restore returns.
TEST (CVWriter, FreeingAWritingUnitWaitsForNoHostCall)
{
    const auto empty = emptyBoardState();
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    const EditorOnScreen editor (*p);
    p->prepareToPlay (44100.0, 256);
    auto* lfo = placeUnit (*p, "LFO", 0);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (*p, "CVWriter", 3));
    ASSERT_TRUE (lfo != nullptr && writer != nullptr);
    patchCable (*jackOf (*p, *lfo, "normalRate"), *jackOf (*p, *writer, "cv_1_in"));
    dispatchPostedMessages();
    HostThatLocksInItsCallbacks host;
    p->addListener (&host);
    switchWriting (*writer, true);

    std::atomic<bool> restored {false};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
            // The writer's next value waits in the host's callback.
            if (waitOffTheMessageThread ([&] { return host.waiting.load() > 0; }, 10))
                p->setStateInformation (empty.getData(), (int) empty.getSize());
            restored = true;
        });
    EXPECT_TRUE (dispatchUntil ([&] { return restored.load(); }));
    hostThread.join();
    EXPECT_FALSE (host.gaveUp.load()) << "the restore waited for the host's callback";
    EXPECT_TRUE (host.waitedFor.load()) << "no value waited in the host's callback";
    EXPECT_EQ (p->getNodeInSlot (3), nullptr);
    dispatchPostedMessages();
    p->removeListener (&host);
}

// A host restores on a thread of its own, and the restore frees a CVWriter
// while the unit's transport tick is under way on the message thread, held
// inside the unit. Freeing waits for that tick before the unit goes, and the
// tick finds the unit whole.
TEST (CVWriter, FreeingAUnitWaitsForItsTransportTickUnderWay)
{
    // Fresh for every run of the test (the hooks reach them through statics).
    Pause pause;
    static Pause* held;
    held = &pause;
    static std::atomic<bool> freeingWaited;
    freeingWaited = false;

    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    ASSERT_NE (dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", 0)), nullptr);
    const auto empty = emptyBoardState();

    // Only the first tick is held; later ones pass.
    CVWriterNode::transportTickObserver = [] { held->reach(); };
    std::atomic<bool> restored {false};
    std::thread hostThread (
        [&]
        {
            if (!waitOffTheMessageThread ([&] { return held->reached.load() > 0; }, 30))
                held->released = true;
            // Freeing lets the held tick go once it waits for it.
            CVWriterNode::releaseWaitsForATick = []
            {
                freeingWaited = true;
                held->released = true;
            };
            p.setStateInformation (empty.getData(), (int) empty.getSize());
            CVWriterNode::releaseWaitsForATick = nullptr;
            // (Without the wait the held tick would now walk a freed unit.)
            held->released = true;
            restored = true;
        });
    EXPECT_TRUE (dispatchUntil ([&] { return restored.load(); }));
    hostThread.join();
    CVWriterNode::transportTickObserver = nullptr;
    EXPECT_EQ (p.getNodeInSlot (0), nullptr);
    EXPECT_TRUE (freeingWaited.load()) << "the unit was freed while its transport tick was inside it";
    EXPECT_FALSE (held->gaveUp.load());
    dispatchPostedMessages();
}

// A writing unit removed hands its gesture's end to the message thread; a
// restore off the message thread before the loop runs leaves that end to it,
// and the host hears it there (JUCE's VST3 wrapper passes gestures on only
// from the message thread): no gesture stays open on the host.
TEST_F (CVWriterBoard, AGestureEndLeftForTheMessageThreadSurvivesARestore)
{
    const auto empty = emptyBoardState();
    switchWriting (*unit, true);
    ASSERT_EQ (HostLog::count (host.take(), HostLog::begin, 1), 1);

    p.removeNode (0);
    unit = nullptr;
    std::thread restorer ([&] { p.setStateInformation (empty.getData(), (int) empty.getSize()); });
    restorer.join();
    dispatchPostedMessages();
    const auto events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);
    for (const auto& e : events)
        if (e.kind == HostLog::end)
        {
            EXPECT_EQ (e.thread, std::this_thread::get_id()) << "a gesture end off the message thread";
        }
}

namespace
{
// Counts the write timer's calls (its thread tells the test after each).
struct WriteTicks
{
    WriteTicks()
    {
        count = 0;
        CVWriterNode::writeTickObserver = [] { ++count; };
    }
    ~WriteTicks() { CVWriterNode::writeTickObserver = nullptr; }
    // Until the timer has made n whole calls after this one.
    static bool waitForMore (int n)
    {
        const int from = count.load();
        return waitOffTheMessageThread ([=] { return count.load() >= from + n; });
    }
    static inline std::atomic<int> count {0};
};

// An LFO patched into a CVWriter's "cv_1_in", the writer writing; a host
// listening from before the writing began.
struct WritingBoard
{
    WritingBoard (PlexionAudioProcessor& p, int writerSlot, int lfoSlot, juce::AudioProcessorListener* host = nullptr)
    {
        p.prepareToPlay (44100.0, 256);
        auto* lfo = placeUnit (p, "LFO", lfoSlot);
        writer = dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", writerSlot));
        if (lfo == nullptr || writer == nullptr)
            return;
        patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *writer, "cv_1_in"));
        dispatchPostedMessages();
        if (host != nullptr)
            p.addListener (host);
        switchWriting (*writer, true);
    }
    CVWriterNode* writer = nullptr;
};
} // namespace

// A host closes the plug-in on the message thread (as JUCE's VST3 wrapper
// does) while a CVWriter writes, the write timer's call held: inside a host
// parameter's listener table, where it calls the unit, or after that table,
// inside the host's wrapper (the processor's listener). The destruction waits
// for that call before anything goes: once let go, the call sees the
// destruction's close still waiting for it before it goes on, so nothing it
// touches on its way back can have been freed. (Other builds write on the
// message thread, which JUCE's wrappers destroy the plug-in on or hold still
// meanwhile: no write of theirs can be under way then.)
TEST (CVWriter, DestroyingTheProcessorWaitsForTheWriteTimersCall)
{
    // The write timer's call; the message thread's calls pass.
    static Pause held;
    static std::atomic<int> closeRounds;
    static std::atomic<bool> destructionWaited, wentOnBeforeTheCloseReturned;
    // The held call, let go: it goes on once the close has gone round its
    // wait again after letting it go, which a close that returned never does.
    // (The limit only ends a wait that failed.)
    static constexpr auto holdOnce = []
    {
        const bool holds = held.arrivals.load() < held.pausedArrivals;
        held.reach();
        if (!holds)
            return;
        const int roundsAtRelease = closeRounds.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (closeRounds.load() <= roundsAtRelease && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        wentOnBeforeTheCloseReturned = closeRounds.load() > roundsAtRelease;
    };
    struct HoldingHost : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (holds && !juce::MessageManager::existsAndIsCurrentThread())
                holdOnce();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<bool> holds {false};
    };
    struct HoldPoint
    {
        const char* name;
        bool inTheHostsWrapper;
    };
    const HoldPoint holdPoints[] = {
        {"inside the parameter's listener table", false},
        {"inside the host's wrapper", true},
    };
    for (const auto& point : holdPoints)
    {
        SCOPED_TRACE (point.name);
        held.arrivals = 0;
        held.reached = 0;
        held.released = false;
        held.gaveUp = false;
        closeRounds = 0;
        destructionWaited = false;
        wentOnBeforeTheCloseReturned = false;

        HoldingHost host;
        auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
        const WritingBoard board (*p, 3, 0, &host);
        ASSERT_NE (board.writer, nullptr);
        const WriteTicks ticks;
        ASSERT_TRUE (WriteTicks::waitForMore (1));

        if (point.inTheHostsWrapper)
            host.holds = true;
        else
            ParameterListeners::pauseInCall = []
            {
                if (!juce::MessageManager::existsAndIsCurrentThread())
                    holdOnce();
            };
        ASSERT_TRUE (held.waitForArrival (1));
        // The destruction lets the held call go once it waits for it.
        CallGate::closingWaits = []
        {
            ++closeRounds;
            destructionWaited = true;
            held.released = true;
        };
        p.reset();
        CallGate::closingWaits = nullptr;
        ParameterListeners::pauseInCall = nullptr;
        held.released = true;
        EXPECT_TRUE (destructionWaited.load()) << "the processor was destroyed while the write timer's call was held";
        EXPECT_TRUE (wentOnBeforeTheCloseReturned.load())
            << "the destruction's close returned before the held call had gone on: the call walked a processor being freed";
        EXPECT_FALSE (held.gaveUp.load());
        dispatchPostedMessages();
    }
}

// A writing CVWriter is removed, and the unit after it takes the host
// parameters it wrote (the LFO moves to 0..2). From the moment the removal has
// swapped it out, paused there, the write timer's calls write nothing: not
// into the LFO's parameters, which it would move.
TEST (CVWriter, ALeavingWriterWritesNothingIntoTheIndicesItsChangeGivesAway)
{
    HostLog host;
    PlexionAudioProcessor p;
    const WritingBoard board (p, 0, 3, &host);
    ASSERT_NE (board.writer, nullptr);
    const WriteTicks ticks;
    ASSERT_TRUE (dispatchUntil (
        [&]
        {
            runSilentBlocks (p, 1, 256);
            const auto events = host.take();
            return std::any_of (events.begin(), events.end(), [] (auto& e) { return e.kind == HostLog::value && e.index == 0; });
        }))
        << "the writer never wrote";

    PauseInFirstHold pause;
    p.setLockHoldObserver (&pause);
    Background removal ([&] { p.removeNode (0); });
    ASSERT_TRUE (pause.waitForArrival (1));
    ASSERT_EQ (p.getNodeInSlot (3)->getFirstHostParameter(), 0);
    // A call under way when the removal began may still end its write.
    ASSERT_TRUE (WriteTicks::waitForMore (1));
    host.take();
    ASSERT_TRUE (WriteTicks::waitForMore (3));
    const auto events = host.take();
    pause.released = true;
    removal.join();
    p.setLockHoldObserver (nullptr);

    for (const auto& e : events)
        EXPECT_FALSE (e.kind == HostLog::value) << "the leaving writer wrote host parameter " << e.index;
    dispatchPostedMessages();
}

namespace
{
// The wrapper types (and whether an editor is on screen) with the thread
// each writes a CVWriter's values on.
struct WriterCase
{
    const char* name;
    juce::AudioProcessor::WrapperType wrapper;
    bool editorOnScreen;
    HostLog::Thread valuesOn;
    // Whether the host hears the gesture's begin (none with no thread of the
    // host's to tell it on).
    bool hostHearsGestures() const { return wrapper != juce::AudioProcessor::wrapperType_VST3 || editorOnScreen; }
};
const WriterCase everyWriterCase[] = {
    {"VST3, no editor on screen (the write timer's thread)", juce::AudioProcessor::wrapperType_VST3, false,
     HostLog::anotherThread},
    {"VST3, an editor on screen (the message thread)", juce::AudioProcessor::wrapperType_VST3, true, HostLog::messageThread},
    {"VST2 (the audio thread)", juce::AudioProcessor::wrapperType_VST, false, HostLog::audioThread},
    {"standalone (the message thread)", juce::AudioProcessor::wrapperType_Standalone, false, HostLog::messageThread},
};

// A processor of a case's format with a writing board (the writer in slot 0,
// an LFO in slot 3 on its "cv_1_in") and its editor on screen where the case
// says. The editor goes before the processor, as a host lets them go.
struct WriterCaseBoard
{
    WriterCaseBoard (const WriterCase& c, juce::AudioProcessorListener* host) : processor (makeProcessorFor (c.wrapper))
    {
        if (c.editorOnScreen)
            editor.emplace (*processor);
        writer = WritingBoard (*processor, 0, 3, host).writer;
    }
    void close()
    {
        editor.reset();
        processor.reset();
    }
    std::unique_ptr<PlexionAudioProcessor> processor;
    std::optional<EditorOnScreen> editor;
    CVWriterNode* writer = nullptr;
};

// Until the host heard the writer write into host parameter 0 (a value
// inside the gesture it began there, where it hears gestures), running blocks
// on an audio thread of their own meanwhile (the audio samples the inputs).
bool hostHeardAWrite (PlexionAudioProcessor& p, HostLog& host, bool hearsGestures = true)
{
    bool begun = !hearsGestures;
    return dispatchUntil (
        [&]
        {
            runSilentBlocksOnAnotherThread (p, 1, 256);
            for (const auto& e : host.take())
            {
                if (e.index == 0 && e.kind == HostLog::begin)
                    begun = true;
                else if (e.index == 0 && e.kind == HostLog::value && begun)
                    return true;
            }
            return false;
        });
}
} // namespace

// A host closes the plug-in while it holds its own lock, the lock it takes in
// its callbacks, and a CVWriter is writing: on the message thread, or on a
// thread of its own under the message manager lock, as JUCE's VST2 and (on
// Linux) VST3 wrappers destroy it. The destruction waits for no host call,
// and no callback waits for the host's lock meanwhile. (JUCE's VST3 wrapper
// calls no host when it hears a value off the message thread, as it does with
// no editor on screen. A host that takes its own lock before the wrapper has
// the message manager lock makes that lock wait for a write under way on the
// message thread, inside JUCE: see the README's limits.)
TEST (CVWriter, DestroyingThePlugInUnderTheHostsLockWaitsForNoHostCall)
{
    struct Where
    {
        const char* name;
        bool onTheMessageThread;
    };
    for (const auto& c : everyWriterCase)
        if (c.hostHearsGestures())
            for (const auto& where : {Where {"on the message thread", true}, Where {"under the message manager lock", false}})
            {
                SCOPED_TRACE (std::string (c.name) + ", destroyed " + where.name);
                HostThatLocksInItsCallbacks host;
                HostLog log;
                WriterCaseBoard board (c, &log);
                auto& p = board.processor;
                ASSERT_NE (board.writer, nullptr);
                p->addListener (&host);
                ASSERT_TRUE (hostHeardAWrite (*p, log));

                const auto destroy = [&]
                {
                    const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
                    // The writer keeps writing meanwhile, on its own thread;
                    // the editor goes first, as JUCE's wrappers close it.
                    const WriteTicks ticks;
                    WriteTicks::waitForMore (2);
                    board.close();
                };
                if (where.onTheMessageThread)
                {
                    destroy();
                }
                else
                {
                    std::atomic<bool> destroyed {false};
                    std::thread hostThread (
                        [&]
                        {
                            const juce::MessageManagerLock messageManagerLock;
                            destroy();
                            destroyed = true;
                        });
                    EXPECT_TRUE (dispatchUntil ([&] { return destroyed.load(); }));
                    hostThread.join();
                }
                EXPECT_FALSE (host.gaveUp.load()) << "a callback waited 10 s for the lock the destroying host held";
                dispatchPostedMessages();
            }
}

// Once the processor's unit-thread gate is closed (the first step of its
// destruction), the writer's calls write nothing, though its targets are still
// set and writing is still on.
TEST (CVWriter, AClosedGateLetsNoWriteThrough)
{
    for (const auto& c : everyWriterCase)
    {
        SCOPED_TRACE (c.name);
        HostLog host;
        WriterCaseBoard board (c, &host);
        auto& p = board.processor;
        ASSERT_NE (board.writer, nullptr);
        ASSERT_TRUE (hostHeardAWrite (*p, host, c.hostHearsGestures()));

        p->getUnitThreadGate()->close();
        // A call under way when the gate closed may still end its write.
        const WriteTicks ticks;
        ASSERT_TRUE (WriteTicks::waitForMore (1));
        dispatchPostedMessages();
        runSilentBlocksOnAnotherThread (*p, 1, 256);
        host.take();
        ASSERT_TRUE (WriteTicks::waitForMore (3));
        dispatchPostedMessages();
        runSilentBlocksOnAnotherThread (*p, 1, 256);
        EXPECT_TRUE (HostLog::valuesOf (host.take(), 0).empty()) << "a write went through the closed gate";
        EXPECT_TRUE (board.writer->isWriting());
        board.close();
        dispatchPostedMessages();
    }
}

namespace
{
// Runs blocks on an audio thread of their own and the message loop until the
// host has heard what done asks for (given everything it heard so far).
bool runUntilHeard (PlexionAudioProcessor& p, HostLog& host, std::vector<HostLog::Event>& heard,
                    const std::function<bool (const std::vector<HostLog::Event>&)>& done)
{
    return dispatchUntil (
        [&]
        {
            runSilentBlocksOnAnotherThread (p, 1, 256);
            for (const auto& e : host.take())
                heard.push_back (e);
            return done (heard);
        });
}

int countOf (const std::vector<HostLog::Event>& events, HostLog::Kind kind) { return HostLog::count (events, kind, 0); }
} // namespace

// A host takes what a plug-in tells it on its own only on the threads it
// calls the plug-in on; Ardour crashes on any other. Per format, the thread
// a writing CVWriter's gestures and values reach the host on: a VST2 host's
// audio thread, inside a block; the message thread where it is the host's
// own (a VST3 plug-in on Linux while an editor is on screen, then running on
// the host's UI thread; the standalone). The gesture brackets its values.
TEST (CVWriter, TheHostHearsAWriterOnTheThreadItCallsThePlugInOn)
{
    for (const auto& c : everyWriterCase)
    {
        if (!c.hostHearsGestures())
            continue;
        SCOPED_TRACE (c.name);
        HostLog host;
        WriterCaseBoard board (c, &host);
        auto& p = board.processor;
        ASSERT_NE (board.writer, nullptr);

        std::vector<HostLog::Event> heard;
        EXPECT_TRUE (runUntilHeard (*p, host, heard, [] (auto& events) { return HostLog::valuesOf (events, 0).size() >= 3; }));
        switchWriting (*board.writer, false);
        EXPECT_TRUE (runUntilHeard (*p, host, heard, [] (auto& events) { return countOf (events, HostLog::end) > 0; }));

        EXPECT_EQ (countOf (heard, HostLog::begin), 1);
        EXPECT_EQ (countOf (heard, HostLog::end), 1);
        int open = 0;
        for (const auto& e : heard)
            if (e.index == 0)
            {
                EXPECT_EQ (e.where, c.valuesOn) << "kind " << e.kind;
                open += e.kind == HostLog::begin ? 1 : e.kind == HostLog::end ? -1 : 0;
                if (e.kind == HostLog::value)
                {
                    EXPECT_EQ (open, 1) << "a value outside the gesture";
                }
            }
        board.close();
        dispatchPostedMessages();
    }
}

// A VST3 plug-in on Linux with no editor on screen has no thread of the
// host's but the audio thread, where JUCE's wrapper passes no gesture on: the
// writer's values go out from its own thread (JUCE hands them to the host as
// the next block's output parameter changes), a gesture's begin is not told,
// and the end of a gesture the host heard begin waits until an editor is on
// screen again, then comes from the message thread, once.
TEST (CVWriter, AVst3HostWithNoEditorOnScreenHearsGestureEndsOnceOneIs)
{
    HostLog host;
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    std::optional<EditorOnScreen> editor;
    editor.emplace (*p);
    const WritingBoard board (*p, 0, 3, &host);
    ASSERT_NE (board.writer, nullptr);
    std::vector<HostLog::Event> heard;
    ASSERT_TRUE (runUntilHeard (*p, host, heard, [] (auto& events) { return countOf (events, HostLog::begin) == 1; }));

    // A tick hands its values to the message thread while the editor is on
    // screen, and the editor goes before the message loop takes them: that
    // write is not made there, on a thread the host no longer lends.
    {
        const WriteTicks ticks;
        ASSERT_TRUE (WriteTicks::waitForMore (1));
    }
    host.take();
    editor.reset();
    dispatchPostedMessages();
    for (const auto& e : host.take())
        EXPECT_NE (e.where, HostLog::messageThread) << "kind " << e.kind << " told after the editor went";

    // The values come from the writer's own thread.
    heard.clear();
    EXPECT_TRUE (runUntilHeard (
        *p, host, heard,
        [] (auto& events)
        {
            return std::count_if (events.begin(), events.end(),
                                  [] (auto& e) { return e.kind == HostLog::value && e.where == HostLog::anotherThread; }) >= 3;
        }));
    switchWriting (*board.writer, false);
    dispatchPostedMessages();
    runSilentBlocksOnAnotherThread (*p, 2, 256);
    for (const auto& e : host.take())
        heard.push_back (e);
    EXPECT_EQ (countOf (heard, HostLog::end), 0) << "an end told with no editor on screen";

    // Writing again with no editor: no begin, and so no end owed for it.
    switchWriting (*board.writer, true);
    EXPECT_TRUE (runUntilHeard (*p, host, heard, [] (auto& events) { return HostLog::valuesOf (events, 0).size() >= 6; }));
    switchWriting (*board.writer, false);
    dispatchPostedMessages();
    for (const auto& e : host.take())
        heard.push_back (e);
    for (const auto& e : heard)
    {
        EXPECT_NE (e.kind, HostLog::begin) << "a begin told with no editor on screen";
        EXPECT_NE (e.where, HostLog::messageThread) << "kind " << e.kind << " told on a thread the host lent no more";
    }

    // An editor again: the first gesture's end, once, from the message thread.
    editor.emplace (*p);
    dispatchPostedMessages();
    const auto later = host.take();
    EXPECT_EQ (countOf (later, HostLog::end), 1);
    for (const auto& e : later)
        EXPECT_EQ (e.where, HostLog::messageThread);
    editor.reset();
    p.reset();
    dispatchPostedMessages();
}
