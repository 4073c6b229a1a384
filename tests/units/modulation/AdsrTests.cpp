/*
 * Tests AdsrNode by driving its gate input from a FakeOutputJack and collecting channel 0 of its
 * output block by block at 44100 Hz; samples are compared with rise and fall, which compute each
 * segment the way the tables hold it. The fixture must call prepare before setInputJack and run,
 * and its setParameter does the builder's step at once, so the block after a change already plays
 * the new shape. Tests built on PlexionAudioProcessor instead leave that step to the builder
 * thread and keep processing blocks until the swapped tables show the new lengths.
 */
#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/modulation/AdsrNode.h"

#include <chrono>
#include <thread>

namespace
{
// The type number given to createNode in the processor tests; each of them casts the node in slot
// 0 to AdsrNode.
constexpr int adsrType = 10;

// rise / fall of a segment of n samples with base c, as the tables hold them.
float rise (int k, int n, float c)
{
    // x = k / (n - 1), so k = 0 gives 0 and k = n - 1 gives 1; pow runs in float and the rest in
    // double. Example: n = 4410, k = 2205 gives x = 0.500113, 5^x = 2.236476 and a rise of
    // 0.309119.
    return (float) (((double) std::pow (c, (float) k / (float) (n - 1)) - 1.0) / ((double) c - 1.0));
}

float fall (int k, int n, float c)
{
    // The rise run backwards, fall (k, n, c) = rise (n - 1 - k, n, c): 1 at k = 0 and 0 at k = n -
    // 1.
    return (float) (((double) std::pow (c, 1.0f - (float) k / (float) (n - 1)) - 1.0) / ((double) c - 1.0));
}

// An Adsr on its own at 44100 Hz with a gate the test drives.
struct AdsrFixture : ::testing::Test
{
    // run cuts its count into chunks of at most this many samples, so a count such as 2205 ends on
    // a short block of 29.
    static constexpr int blockSize = 64;

    AdsrFixture() : unit (nullptr, {}), gate (blockSize), runner (blockSize)
    {
        unit.prepare (44100.0, blockSize, 2);
        unit.setInputJack (0, &gate.record);
    }

    void setParameter (int index, float value)
    {
        // The builder's step, done here: the next block takes the tables.
        unit.setParameterValue (index, value);
        // No change mark is set here; updateTables alone is enough for the next block to take
        // tables of the new shape.
        unit.updateTables();
    }

    // Runs count samples with the gate at level, collecting the output.
    std::vector<float> run (int count, float level)
    {
        // The gate holds one level for the whole call; a gate change therefore always falls on a
        // block boundary.
        gate.fill (level);
        std::vector<float> out;
        while (count > 0)
        {
            const int n = juce::jmin (count, blockSize);
            // The main buffer is sized to this block, the last one possibly short;
            // avoidReallocating keeps it from reallocating when it shrinks.
            runner.main.setSize (2, n, false, false, true);
            runner.run (unit);
            const auto* data = unit.getOutputBuffer().getReadPointer (0);
            out.insert (out.end(), data, data + n);
            count -= n;
        }
        return out;
    }

    AdsrNode unit;
    FakeOutputJack gate;
    BlockRunner runner;
};
} // namespace

TEST (Adsr, DefaultStateTree)
{
    const auto tree = AdsrNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Adsr");
    EXPECT_EQ ((int) tree["node_slot"], -1);

    const auto params = tree.getChildWithName ("params");
    ASSERT_EQ (params.getNumChildren(), 6);
    const char* names[] = {"threshold", "attack", "decay", "sustain", "release", "curve"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (params.getChild (i).getType().toString(), names[i]);
        EXPECT_EQ (params.getChild (i)["p_mod_id"].toString(), "");
        // Every parameter starts at its default value and with an empty modulation id.
        EXPECT_EQ (params.getChild (i)["p_value"], params.getChild (i)["p_default"]);
    }

    const auto attack = params.getChild (1);
    EXPECT_TRUE (attack["p_max"].isInt());
    EXPECT_EQ ((int) attack["p_max"], 5000);
    EXPECT_TRUE (attack["p_min"].isDouble());
    // These are float values widened to double: 0.8f, 0.2f, 0.9f and 0.1f.
    EXPECT_DOUBLE_EQ ((double) attack["p_skew_factor"], 0.800000011920929);
    EXPECT_DOUBLE_EQ ((double) attack["p_skew_mag"], 0.20000000298023224);
    EXPECT_DOUBLE_EQ ((double) params.getChild (4)["p_skew_factor"], 0.8999999761581421);
    EXPECT_DOUBLE_EQ ((double) params.getChild (4)["p_skew_mag"], 0.10000000149011612);
    EXPECT_TRUE (params.getChild (5)["p_max"].isInt());
    EXPECT_DOUBLE_EQ ((double) params.getChild (5)["p_min"], 1.001);
    EXPECT_TRUE (params.getChild (0)["p_max"].isDouble());

    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (io.getNumChildren(), 2);
    EXPECT_EQ (io.getChild (0).getType().toString(), "in");
    EXPECT_TRUE ((bool) io.getChild (0)["i_is_input"]);
    EXPECT_EQ (io.getChild (1).getType().toString(), "out");
    EXPECT_FALSE ((bool) io.getChild (1)["i_is_input"]);
    // Two calls give different input ids, so each default state gets a fresh id.
    EXPECT_NE (io.getChild (0)["i_id"].toString(),
               AdsrNode::createDefaultState().getChildWithName ("io").getChild (0)["i_id"].toString());
}

TEST (Adsr, TablesHoldTheSegmentsThenTheirEnd)
{
    AdsrNode unit (nullptr, {});
    // Set before prepare, so the 0.25 shows in the tables prepare builds.
    setStoredValue (unit, AdsrNode::sustain, 0.25);
    EXPECT_EQ (unit.getTables(), nullptr);
    unit.prepare (48000.0, 128, 2);
    EXPECT_EQ (unit.getOutputBuffer().getNumSamples(), 128);

    // Defaults at 48 kHz: A = 4800, D = 19200, R = 38400, and one entry more
    // for what follows the segments.
    const auto* tables = unit.getTables();
    ASSERT_NE (tables, nullptr);
    // Defaults are 100 ms, 400 ms and 800 ms: 0.1 x 48000 = 4800, 0.4 x 48000 = 19200, 0.8 x 48000
    // = 38400; the extra entry holds the sustain or 0, so reading past the segments gives the held
    // level.
    ASSERT_EQ (tables->attackDecay.size(), 4800u + 19200u + 1u);
    ASSERT_EQ (tables->release.size(), 38400u + 1u);
    EXPECT_FLOAT_EQ (tables->attackDecay[4799], 1.0f);
    EXPECT_FLOAT_EQ (tables->attackDecay[4800 + 19199], 0.25f);
    EXPECT_EQ (tables->attackDecay.back(), 0.25f);
    EXPECT_EQ (tables->release.back(), 0.0f);

    // Out-of-range times stay inside the longest segments: 10 s and 5 s.
    const auto longest = AdsrNode::shapeFor (9000.0f, 9000.0f, 0.5f, 9000.0f, 1.0f, 48000.0);
    // 9000 ms is 432000 samples at 48 kHz; decay gets only the 48000 left of the 10 s, and release
    // is cut at 5 s, 240000.
    EXPECT_EQ (longest.attack, 432000);
    EXPECT_EQ (longest.decay, 48000);
    EXPECT_EQ (longest.release, 240000);
    EXPECT_GT (longest.curve, 1.0f);
}

TEST_F (AdsrFixture, UnpatchedGateGivesSilenceAndAnIdleDisplay)
{
    // With no gate jack the output stays 0 even though the fake gate is high.
    unit.setInputJack (0, nullptr);
    const auto out = run (blockSize, 1.0f);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);
    EXPECT_FALSE (unit.getSignalFeed()->isActive());
}

TEST_F (AdsrFixture, AttackFromIdleRisesAlongTheCurveToOne)
{
    // One low sample puts the unit in idle at 0 before the gate rises.
    run (1, 0.0f); // idle: last output 0

    // Default attack 100 ms: A = 4410 samples; sustain 1 keeps the decay at 1.
    const auto out = run (4410 + 17640 + 100, 1.0f);
    EXPECT_EQ (out[0], 0.0f);
    // Sampled points must match the table formula to float precision.
    for (int k : {1, 100, 2205, 4000})
        EXPECT_FLOAT_EQ (out[(size_t) k], rise (k, 4410, 5.0f)) << k;
    EXPECT_FLOAT_EQ (out[4409], 1.0f);
    EXPECT_LT (out[4408], 1.0f);
    // Sustain defaults to 1, so the decay holds at 1 and the output stays there from the last
    // attack sample on.
    for (size_t k = 4409; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], 1.0f) << k;
    EXPECT_EQ (unit.getStage(), AdsrNode::sustaining);
}

TEST_F (AdsrFixture, DecayFallsToSustainAndHolds)
{
    setParameter (AdsrNode::attack, 10.0f); // 441 samples
    setParameter (AdsrNode::decay, 20.0f); // 882 samples
    setParameter (AdsrNode::sustain, 0.4f);
    run (1, 0.0f);

    const auto out = run (441 + 882 + 500, 1.0f);
    EXPECT_FLOAT_EQ (out[440], 1.0f);
    // Decay reads sustain + (1 - sustain) x fall: at sample 300, x = 300 / 881.
    EXPECT_FLOAT_EQ (out[441], 0.4f + 0.6f * fall (0, 882, 5.0f));
    EXPECT_FLOAT_EQ (out[441 + 300], 0.4f + 0.6f * fall (300, 882, 5.0f));
    EXPECT_FLOAT_EQ (out[441 + 881], 0.4f);
    for (size_t k = 441 + 882; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], 0.4f) << k;
}

TEST_F (AdsrFixture, ReleaseRunsItsLengthThenIdles)
{
    run (1, 0.0f);
    run (4410 + 17640 + 10, 1.0f); // at sustain 1

    // Default release 800 ms: R = 35280 samples in stage 3, then idle.
    const auto out = run (35280 + 5, 0.0f);
    // The release table is scaled by the level the release starts from: out[0] = 1 x fall (0) = 1.
    EXPECT_FLOAT_EQ (out[0], 1.0f); // the release starts from the level reached
    EXPECT_FLOAT_EQ (out[1000], fall (1000, 35280, 5.0f));
    EXPECT_GT (out[35278], 0.0f);
    EXPECT_FLOAT_EQ (out[35279], 0.0f);
    EXPECT_EQ (out[35280], 0.0f);
    EXPECT_EQ (unit.getStage(), AdsrNode::idle);
}

TEST_F (AdsrFixture, GateDuringReleaseRestartsFromTheReachedLevel)
{
    setParameter (AdsrNode::attack, 10.0f);
    setParameter (AdsrNode::decay, 10.0f);
    setParameter (AdsrNode::sustain, 0.3f);
    run (1, 0.0f);
    run (2000, 1.0f); // holds 0.3

    const auto released = run (1, 0.0f);
    ASSERT_FLOAT_EQ (released[0], 0.3f);

    const auto out = run (1000, 1.0f);
    EXPECT_FLOAT_EQ (out[0], 0.3f);
    // A restart rises from the level L it starts at: L + (1 - L) x rise, here 0.3 + 0.7 x rise
    // (200, 441).
    EXPECT_FLOAT_EQ (out[200], 0.3f + 0.7f * rise (200, 441, 5.0f));
    EXPECT_FLOAT_EQ (out[440], 1.0f);
    EXPECT_FLOAT_EQ (out[999], 0.3f + 0.7f * 0.3f); // decay ends at L + (1 - L) x S
}

TEST_F (AdsrFixture, GateDroppingDuringAttackReleasesFromThatLevel)
{
    run (1, 0.0f);
    // Sample 2204 of the 4410-sample attack, near the rise's midpoint 0.309.
    const auto attack = run (2205, 1.0f);
    const auto out = run (10, 0.0f);
    EXPECT_FLOAT_EQ (out[0], attack.back());
    // The release continues at 5 samples in, scaled by the level the attack reached.
    EXPECT_FLOAT_EQ (out[5], attack.back() * fall (5, 35280, 5.0f));
}

TEST_F (AdsrFixture, FirstGateAfterConstructionOrPrepareFollowsTheEnvelope)
{
    // The gate is on from the very first sample: a new unit, and one prepared
    // again while its envelope stood high, both start from 0 and settle at
    // the sustain level.
    gate.fill (1.0f);
    // Unlike run, every block is a full 64 samples and the gate stays high throughout.
    const auto runGate = [this] (AdsrNode& adsr, int blocks)
    {
        std::vector<float> out;
        for (int i = 0; i < blocks; ++i)
        {
            runner.main.setSize (2, blockSize, false, false, true);
            runner.run (adsr);
            const auto* data = adsr.getOutputBuffer().getReadPointer (0);
            out.insert (out.end(), data, data + blockSize);
        }
        return out;
    };

    for (bool preparedAgain : {false, true})
    {
        SCOPED_TRACE (preparedAgain);
        AdsrNode fresh (nullptr, {});
        setStoredValue (fresh, AdsrNode::sustain, 0.3);
        fresh.prepare (44100.0, blockSize, 2);
        fresh.setInputJack (0, &gate.record);
        if (preparedAgain)
        {
            // 20 blocks are 1280 samples into the attack: rise (1279, 4410) is about 0.148.
            ASSERT_GT (runGate (fresh, 20).back(), 0.1f);
            fresh.prepare (44100.0, blockSize, 2);
        }

        // 22050 / 64 = 344 blocks, plus 10 more, give 22656 samples, which is past attack and
        // decay.
        const auto out = runGate (fresh, (4410 + 17640) / blockSize + 10);
        EXPECT_EQ (out[0], 0.0f);
        EXPECT_FLOAT_EQ (out[4409], 1.0f);
        EXPECT_FLOAT_EQ (out.back(), 0.3f);
    }
}

TEST_F (AdsrFixture, ThresholdIsStrict)
{
    setParameter (AdsrNode::threshold, 0.5f);
    run (1, 0.0f);
    // A gate equal to the threshold does not open the envelope; only a level above it does.
    EXPECT_EQ (run (100, 0.5f).back(), 0.0f);
    EXPECT_GT (run (100, 0.50001f).back(), 0.0f);
}

TEST (Adsr, HostChangesReachTheAudioThreadThroughTheBuilder)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.createNode (adsrType, 0);
    auto& unit = *dynamic_cast<AdsrNode*> (p.getNodeInSlot (0));
    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;

    // Blocks run until the builder thread's tables have been swapped in (a
    // loaded machine may keep the builder waiting for seconds).
    const auto processUntil = [&] (auto&& done)
    {
        // Gives up after 20 s; the final done() lets ASSERT_TRUE fail on a timeout.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
        while (!done() && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            p.processBlock (buffer, midi);
            juce::Thread::sleep (1);
        }
        return done();
    };

    setUnitParameter (unit, AdsrNode::attack, 50.0f);
    EXPECT_NEAR (unit.getParameterValue (AdsrNode::attack), 50.0f, 0.01f);
    // The host path writes the value to the stored state tree as well.
    EXPECT_NEAR ((double) unit.getState().getChildWithName ("params").getChild (1)["p_value"], 50.0, 0.01);

    // A = 2205 samples now: the table reaches 1 at index 2204.
    const int a = (int) (unit.getParameterValue (AdsrNode::attack) / 1000.0f * 44100.0f);
    ASSERT_TRUE (processUntil ([&] { return unit.getTables()->shape.attack == a; }));
    const auto& table = unit.getTables()->attackDecay;
    EXPECT_FLOAT_EQ (table[(size_t) a - 1], 1.0f);
    EXPECT_LT (table[(size_t) a - 2], 1.0f);

    setUnitParameter (unit, AdsrNode::releaseTime, 100.0f);
    const int r = (int) (unit.getParameterValue (AdsrNode::releaseTime) / 1000.0f * 44100.0f);
    ASSERT_TRUE (processUntil ([&] { return unit.getTables()->shape.release == r; }));
    const auto& releaseTable = unit.getTables()->release;
    EXPECT_FLOAT_EQ (releaseTable[0], 1.0f);
    EXPECT_GT (releaseTable[(size_t) r - 2], 0.0f);
    EXPECT_FLOAT_EQ (releaseTable[(size_t) r - 1], 0.0f);
    EXPECT_EQ (releaseTable.back(), 0.0f);

    // An offline render builds at the next block, so every render is the same.
    p.setNonRealtime (true);
    setUnitParameter (unit, AdsrNode::decay, 30.0f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (unit.getTables()->shape.decay, (int) (unit.getParameterValue (AdsrNode::decay) / 1000.0f * 44100.0f));
}

TEST_F (AdsrFixture, ReleaseChangedMidwayRunsAgainstTheNewLength)
{
    run (1, 0.0f);
    run (30000, 1.0f);
    run (1000, 0.0f); // 1000 samples into an 800 ms release

    // The release keeps its sample index 1000 and reads the new 2205-sample length from there, so
    // it reaches 0 at out[1204].
    setParameter (AdsrNode::releaseTime, 50.0f); // R = 2205
    const auto out = run (1300, 0.0f);
    EXPECT_FLOAT_EQ (out[0], fall (1000, 2205, 5.0f));
    EXPECT_EQ (out[1205], 0.0f);
    EXPECT_EQ (unit.getStage(), AdsrNode::idle);
}

TEST_F (AdsrFixture, OutOfRangeStoredValuesStayInsideTheTables)
{
    setParameter (AdsrNode::attack, 9000.0f);
    setParameter (AdsrNode::decay, 9000.0f);
    setParameter (AdsrNode::releaseTime, 9000.0f);
    setParameter (AdsrNode::curve, 1.0f);
    run (1, 0.0f);
    // 19 s covers the longest attack and decay together, 10 s, plus a long hold; only finiteness
    // is checked.
    const auto out = run (44100 * 19, 1.0f);
    EXPECT_TRUE (std::isfinite (out.back()));
    const auto released = run (44100 * 10, 0.0f);
    EXPECT_TRUE (std::isfinite (released.back()));
}

// Named for the real-time safety suite, which the RealtimeSanitizer build runs.
TEST (RealtimeSafety, AdsrTablesSwapInWithoutAllocationOrLock)
{
    PlexionAudioProcessor p;
    // At 192 kHz the longest tables are large: 4000 ms is 768000 samples.
    p.prepareToPlay (192000.0, 64);
    p.createNode (adsrType, 0);
    auto& unit = *dynamic_cast<AdsrNode*> (p.getNodeInSlot (0));
    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;

    // Long, short, then long again, so swapped tables both shrink and grow.
    for (const float attackMs : {3000.0f, 20.0f, 4000.0f})
    {
        setUnitParameter (unit, AdsrNode::attack, attackMs);
        const int wanted = (int) (unit.getParameterValue (AdsrNode::attack) / 1000.0f * 192000.0f);
        // The guard only counts heap and lock calls made inside the processing loop, after the
        // parameter is set.
        const RealtimeGuard guard;
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
        while (unit.getTables()->shape.attack != wanted && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            p.processBlock (buffer, midi);
            // Leaves the builder thread time to make the tables between blocks.
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // the builder's time
        }
        EXPECT_EQ (unit.getTables()->shape.attack, wanted);
        EXPECT_EQ (guard.heapCalls(), 0);
        EXPECT_EQ (guard.lockCalls(), 0);
    }
}
