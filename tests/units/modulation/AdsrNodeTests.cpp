#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/modulation/AdsrNode.h"

#include <array>
#include <chrono>
#include <thread>

namespace
{
constexpr int adsrType = 10;

// A segment of n samples reads x = k / (n - 1) at its k-th sample and rises
// as (c^x - 1) / (c - 1) for the curve base c; a fall is the rise run
// backwards. Worked by hand at the quarters:
//   c = 5 (the default): 5^(1/4) = 1.495349 gives 0.495349 / 4 = 0.123837,
//     5^(1/2) = 2.236068 gives 0.309017, 5^(3/4) = 3.343702 gives 0.585925;
//   c = 1.001 (the smallest base used): 1.001^x - 1 = x ln 1.001 (1 + x ln 1.001 / 2)
//     with ln 1.001 = 0.0009995, so 0.249906, 0.499875, 0.749906.
struct Curve
{
    std::array<double, 5> quarters; // the rise at x = 0, 1/4, 1/2, 3/4, 1
    double tolerance;
};
const Curve baseFive {{0.0, 0.123837, 0.309017, 0.585925, 1.0}, 2.0e-5};
// The envelope is single precision: near c = 1 its c^x - 1 keeps about four digits.
const Curve smallestBase {{0.0, 0.249906, 0.499875, 0.749906, 1.0}, 3.0e-4};

// The output at a fractional sample position (straight between neighbours:
// over one sample the curve bends by less than 1e-7).
double valueAt (const std::vector<float>& out, double position)
{
    const auto k = (size_t) position;
    const double f = position - (double) k;
    return f == 0.0 ? (double) out[k] : (1.0 - f) * out[k] + f * out[k + 1];
}

// Checks the n samples of out from start as one segment from `from` to `to`:
// its ends, its quarters, and that it never turns back.
void expectSegment (const std::vector<float>& out, size_t start, int n, float from, float to, const Curve& curve = baseFive)
{
    const bool rising = to > from;
    for (int q = 0; q <= 4; ++q)
    {
        const double x = q / 4.0;
        const double shape = rising ? curve.quarters[(size_t) q] : curve.quarters[(size_t) (4 - q)];
        const double expected = rising ? from + (to - from) * shape : to + (from - to) * shape;
        EXPECT_NEAR (valueAt (out, (double) start + x * (n - 1)), expected, curve.tolerance)
            << "at x = " << x << " of a segment of " << n << " from " << from << " to " << to;
    }
    EXPECT_FLOAT_EQ (out[start], from);
    EXPECT_FLOAT_EQ (out[start + (size_t) n - 1], to);
    for (size_t k = start + 1; k < start + (size_t) n; ++k)
        ASSERT_TRUE (rising ? out[k] >= out[k - 1] : out[k] <= out[k - 1]) << "turns back at " << k - start;
}

// An Adsr on its own at 44100 Hz with a gate the test drives.
struct AdsrFixture : ::testing::Test
{
    static constexpr int blockSize = 64;

    AdsrFixture() : unit (nullptr, {}), gate (blockSize), runner (blockSize)
    {
        unit.prepare (44100.0, blockSize, 2);
        unit.setInputJack (0, &gate.record);
    }

    // A change as the host's path leaves it: the value and its mark, which
    // the next block takes.
    void setParameter (int index, float value)
    {
        unit.setParameterValue (index, value);
        unit.markParameterChanged (index);
    }

    // Runs count samples with the gate at level, collecting the output.
    std::vector<float> run (int count, float level)
    {
        gate.fill (level);
        std::vector<float> out;
        while (count > 0)
        {
            const int n = juce::jmin (count, blockSize);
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
        EXPECT_EQ (params.getChild (i)["p_value"], params.getChild (i)["p_default"]);
    }

    const auto attack = params.getChild (1);
    EXPECT_TRUE (attack["p_max"].isInt());
    EXPECT_EQ ((int) attack["p_max"], 5000);
    EXPECT_TRUE (attack["p_min"].isDouble());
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
    EXPECT_NE (io.getChild (0)["i_id"].toString(),
               AdsrNode::createDefaultState().getChildWithName ("io").getChild (0)["i_id"].toString());
}

TEST (Adsr, TablesHoldTheSegmentsThenTheirEnd)
{
    AdsrNode unit (nullptr, {});
    setStoredValue (unit, AdsrNode::sustain, 0.25);
    EXPECT_EQ (unit.getTables(), nullptr);
    unit.prepare (48000.0, 128, 2);
    EXPECT_EQ (unit.getOutputBuffer().getNumSamples(), 128);
    // Preparing runs under the callback lock and builds nothing; the builder's
    // step (done here) makes the tables, and the next block takes them.
    EXPECT_EQ (unit.getTables(), nullptr);
    unit.updateTables();
    BlockRunner (128).run (unit);

    // Defaults at 48 kHz: A = 4800, D = 19200, R = 38400, and one entry more
    // for what follows the segments.
    const auto* tables = unit.getTables();
    ASSERT_NE (tables, nullptr);
    ASSERT_EQ (tables->attackDecay.size(), 4800u + 19200u + 1u);
    ASSERT_EQ (tables->release.size(), 38400u + 1u);
    EXPECT_FLOAT_EQ (tables->attackDecay[4799], 1.0f);
    EXPECT_FLOAT_EQ (tables->attackDecay[4800 + 19199], 0.25f);
    EXPECT_EQ (tables->attackDecay.back(), 0.25f);
    EXPECT_EQ (tables->release.back(), 0.0f);

    // Out-of-range times stay inside the longest segments: 10 s and 5 s.
    const auto longest = AdsrNode::shapeFor (9000.0f, 9000.0f, 0.5f, 9000.0f, 1.0f, 48000.0);
    EXPECT_EQ (longest.attack, 432000);
    EXPECT_EQ (longest.decay, 48000);
    EXPECT_EQ (longest.release, 240000);
    EXPECT_GT (longest.curve, 1.0f);
}

TEST_F (AdsrFixture, UnpatchedGateGivesSilenceAndAnIdleDisplay)
{
    unit.setInputJack (0, nullptr);
    const auto out = run (blockSize, 1.0f);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);
    EXPECT_FALSE (unit.getSignalFeed()->isActive());
}

TEST_F (AdsrFixture, AttackFromIdleRisesAlongTheCurveToOne)
{
    run (1, 0.0f); // idle: last output 0

    // Default attack 100 ms: A = 4410 samples; sustain 1 keeps the decay at 1.
    const auto out = run (4410 + 17640 + 100, 1.0f);
    EXPECT_EQ (out[0], 0.0f);
    expectSegment (out, 0, 4410, 0.0f, 1.0f);
    EXPECT_LT (out[4408], 1.0f);
    // Half way up where 5^x = 3: x = log5 (3) = 0.682606, sample 0.682606 x 4409 = 3009.6.
    EXPECT_LT (out[3009], 0.5f);
    EXPECT_GT (out[3010], 0.5f);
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
    expectSegment (out, 0, 441, 0.0f, 1.0f);
    // The sustain level is reached at the attack plus the decay time.
    expectSegment (out, 441, 882, 1.0f, 0.4f);
    for (size_t k = 441 + 882; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], 0.4f) << k;
}

TEST_F (AdsrFixture, ReleaseRunsItsLengthThenIdles)
{
    run (1, 0.0f);
    run (4410 + 17640 + 10, 1.0f); // at sustain 1

    // Default release 800 ms: R = 35280 samples in stage 3, then idle.
    const auto out = run (35280 + 5, 0.0f);
    // The release starts from the level reached and is at 0 after its time.
    expectSegment (out, 0, 35280, 1.0f, 0.0f);
    EXPECT_GT (out[35278], 0.0f);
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
    expectSegment (out, 0, 441, 0.3f, 1.0f);
    EXPECT_FLOAT_EQ (out[999], 0.3f + 0.7f * 0.3f); // decay ends at L + (1 - L) x S
}

TEST_F (AdsrFixture, GateDroppingDuringAttackReleasesFromThatLevel)
{
    run (1, 0.0f);
    // Sample 2204 of the 4410-sample attack: x = 2204 / 4409 = 1/2 - 1/8818,
    // just below the midpoint 0.309017, where the rise climbs by
    // ln 5 x sqrt 5 / 4 = 0.8997 per unit of x: 0.309017 - 0.8997 / 8818 = 0.308915.
    const auto attack = run (2205, 1.0f);
    EXPECT_NEAR (attack.back(), 0.308915f, 2.0e-5f);
    const auto out = run (35280 + 10, 0.0f);
    expectSegment (out, 0, 35280, attack.back(), 0.0f);
}

TEST_F (AdsrFixture, FirstGateAfterConstructionOrPrepareFollowsTheEnvelope)
{
    // The gate is on from the very first sample: a new unit, and one prepared
    // again while its envelope stood high, both start from 0 and settle at
    // the sustain level.
    gate.fill (1.0f);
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
            ASSERT_GT (runGate (fresh, 20).back(), 0.1f);
            fresh.prepare (44100.0, blockSize, 2);
        }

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
    EXPECT_NEAR ((double) unit.getStateForSaving().getChildWithName ("params").getChild (1)["p_value"], 50.0, 0.01);

    // A = 2205 samples now: the table reaches 1 at index 2204.
    const int a = (int) (unit.getParameterValue (AdsrNode::attack) / 1000.0f * 44100.0f);
    ASSERT_TRUE (processUntil ([&] { return unit.getTables() != nullptr && unit.getTables()->shape.attack == a; }));
    const auto& table = unit.getTables()->attackDecay;
    EXPECT_FLOAT_EQ (table[(size_t) a - 1], 1.0f);
    EXPECT_LT (table[(size_t) a - 2], 1.0f);

    setUnitParameter (unit, AdsrNode::releaseTime, 100.0f);
    const int r = (int) (unit.getParameterValue (AdsrNode::releaseTime) / 1000.0f * 44100.0f);
    ASSERT_TRUE (processUntil ([&] { return unit.getTables() != nullptr && unit.getTables()->shape.release == r; }));
    const auto& releaseTable = unit.getTables()->release;
    EXPECT_FLOAT_EQ (releaseTable[0], 1.0f);
    EXPECT_GT (releaseTable[(size_t) r - 2], 0.0f);
    EXPECT_FLOAT_EQ (releaseTable[(size_t) r - 1], 0.0f);
    EXPECT_EQ (releaseTable.back(), 0.0f);
}

TEST_F (AdsrFixture, ChangesPlayFromTheNextBlockBeforeTheTablesArrive)
{
    // Until the builder's tables of the new shape are in, the segments are
    // computed from the same formula: the envelope is the same either way.
    for (bool builtFirst : {false, true})
    {
        SCOPED_TRACE (builtFirst);
        run (44100, 0.0f); // past any release
        setParameter (AdsrNode::attack, 30.0f + (builtFirst ? 10.0f : 0.0f));
        run (1, 0.0f);
        if (builtFirst)
        {
            unit.updateTables();
            run (1, 0.0f);
        }
        const int a = builtFirst ? 1764 : 1323; // 40 or 30 ms at 44.1 kHz
        const auto out = run (a + 10, 1.0f);
        expectSegment (out, 0, a, 0.0f, 1.0f);
    }
}

TEST_F (AdsrFixture, ReleaseChangedMidwayRunsAgainstTheNewLength)
{
    run (1, 0.0f);
    run (30000, 1.0f);
    run (1000, 0.0f); // 1000 samples into an 800 ms release

    // R = 2205: the release goes on at sample 1000 of the new length, x =
    // 1000 / 2204, and falls as (5^(1 - x) - 1) / 4: 0.352245 there
    // (5^0.546279 = 2.408979), 0.309017 at x = 1/2 (sample 1102, 102 on),
    // 0.123837 at x = 3/4 (sample 1653) and 0 at sample 2204.
    setParameter (AdsrNode::releaseTime, 50.0f);
    const auto out = run (1300, 0.0f);
    EXPECT_NEAR (out[0], 0.352245f, 2.0e-5f);
    EXPECT_NEAR (out[102], 0.309017f, 2.0e-5f);
    EXPECT_NEAR (out[653], 0.123837f, 2.0e-5f);
    EXPECT_GT (out[1203], 0.0f);
    EXPECT_FLOAT_EQ (out[1204], 0.0f);
    EXPECT_EQ (out[1205], 0.0f);
    EXPECT_EQ (unit.getStage(), AdsrNode::idle);
}

TEST_F (AdsrFixture, OutOfRangeStoredValuesStayInsideTheTables)
{
    // Longer than the tables allow: A = 9 s, D = the 1 s left of the 10 s,
    // R = 5 s at 44.1 kHz; a curve base below the smallest usable one.
    setParameter (AdsrNode::attack, 9000.0f);
    setParameter (AdsrNode::decay, 9000.0f);
    setParameter (AdsrNode::sustain, 0.5f);
    setParameter (AdsrNode::releaseTime, 9000.0f);
    setParameter (AdsrNode::curve, 1.0f);
    run (1, 0.0f);
    unit.updateTables();
    constexpr int a = 396900, d = 44100, r = 220500;
    const auto out = run (a + d + 44100, 1.0f);
    ASSERT_NE (unit.getTables(), nullptr);
    EXPECT_EQ (unit.getTables()->shape.attack, a);
    expectSegment (out, 0, a, 0.0f, 1.0f, smallestBase);
    expectSegment (out, a, d, 1.0f, 0.5f, smallestBase);
    EXPECT_FLOAT_EQ (out.back(), 0.5f);

    const auto released = run (r + 1000, 0.0f);
    expectSegment (released, 0, r, 0.5f, 0.0f, smallestBase);
    EXPECT_EQ (released[(size_t) r], 0.0f);
    EXPECT_EQ (released.back(), 0.0f);
}

// Named for the real-time safety suite, which the RealtimeSanitizer build runs.
TEST (RealtimeSafety, AdsrTablesSwapInWithoutAllocationOrLock)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (192000.0, 64);
    p.createNode (adsrType, 0);
    auto& unit = *dynamic_cast<AdsrNode*> (p.getNodeInSlot (0));
    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;

    for (const float attackMs : {3000.0f, 20.0f, 4000.0f})
    {
        setUnitParameter (unit, AdsrNode::attack, attackMs);
        const int wanted = (int) (unit.getParameterValue (AdsrNode::attack) / 1000.0f * 192000.0f);
        const RealtimeGuard guard;
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
        while ((unit.getTables() == nullptr || unit.getTables()->shape.attack != wanted) &&
               juce::Time::getMillisecondCounter() < giveUpAt)
        {
            p.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // the builder's time
        }
        ASSERT_NE (unit.getTables(), nullptr);
        EXPECT_EQ (unit.getTables()->shape.attack, wanted);
        EXPECT_EQ (guard.heapCalls(), 0);
        EXPECT_EQ (guard.lockCalls(), 0);
    }
}
