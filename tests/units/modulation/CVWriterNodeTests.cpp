#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "kit/KitTestSupport.h"
#include "units/modulation/CVWriterNode.h"

#include <memory>
#include <mutex>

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

    struct Event
    {
        Kind kind;
        int index;
        float value;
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
        unit->timerCallback();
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
    unit.setWriting (true);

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
    unit.setWriting (false);
    runner.run (unit);
    EXPECT_EQ (unit.getSampledValue (2), 0.0f);

    unit.setWriting (true);
    runner.run (unit); // counter 58 -> 158: nothing taken
    EXPECT_EQ (unit.getSampledValue (2), 0.0f);
    runner.run (unit); // taken at offset 63
    EXPECT_FLOAT_EQ (unit.getSampledValue (2), expectTakenAt (63));
    unit.setWriting (false);

    unit.prepare (48000.0, 100, 2);
    EXPECT_EQ (unit.getSampleInterval(), 240);
}

TEST_F (CVWriterBoard, HostRecordsGesturesAndValuesWhileWriting)
{
    unit->setWriting (true);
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

    unit->setWriting (false);
    events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);

    // Nothing reaches the host once writing is off.
    source.fill (-1.0f);
    runBlocks (2);
    waitMs (40);
    events = host.take();
    EXPECT_TRUE (events.empty()) << events.size() << " events after writing stopped";
    EXPECT_FALSE (unit->juce::HighResolutionTimer::isTimerRunning());
    for (int index : {0, 2, 3})
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (index))->getValue(), 0.5f);
}

TEST_F (CVWriterBoard, SwitchingOffEndsAGestureWhoseCableWasRemoved)
{
    unit->setWriting (true);
    unit->setInputJack (1, nullptr);
    unit->setWriting (false);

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
    unit->setWriting (true);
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
    unit->setWriting (true);
    playHead.info.setIsPlaying (false);
    runBlocks (1);
    ASSERT_TRUE (waitForTransportTick());

    EXPECT_EQ (stopped, 1);
    EXPECT_FALSE (unit->isWriting());
}

TEST_F (CVWriterBoard, RemovingTheUnitWhileWritingClosesItsGesture)
{
    source.fill (0.0f);
    unit->setWriting (true);
    runBlocks (1);
    waitMs (20);

    p.removeNode (0);
    auto events = host.take();
    EXPECT_EQ (HostLog::count (events, HostLog::begin, 1), 1);
    EXPECT_EQ (HostLog::count (events, HostLog::end, 1), 1);

    // No timer of the gone unit writes any more.
    waitMs (40);
    events = host.take();
    EXPECT_EQ (HostLog::valuesOf (events, 1).size(), 0u);
}
