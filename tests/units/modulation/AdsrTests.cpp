#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "kit/KRAudioVisualizer.h"
#include "units/modulation/AdsrNode.h"

#include <chrono>

namespace
{
constexpr int adsrType = 10;

// rise / fall of a segment of n samples with base c, as the tables hold them.
float rise (int k, int n, float c)
{
    return (float) (((double) std::pow (c, (float) k / (float) (n - 1)) - 1.0) / ((double) c - 1.0));
}

float fall (int k, int n, float c)
{
    return (float) (((double) std::pow (c, 1.0f - (float) k / (float) (n - 1)) - 1.0) / ((double) c - 1.0));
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

    void setParameter (int index, float value)
    {
        unit.setParameterValue (index, value);
        unit.buildAttackDecayTable();
        unit.buildReleaseTable();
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

TEST (Adsr, TableSizesFollowTheSampleRate)
{
    AdsrNode unit (nullptr, {});
    unit.prepare (48000.0, 128, 2);
    EXPECT_EQ (unit.getAttackDecayTable().getNumSamples(), 480000);
    EXPECT_EQ (unit.getReleaseTable().getNumSamples(), 240000);
    EXPECT_EQ (unit.getOutputBuffer().getNumSamples(), 128);
}

TEST_F (AdsrFixture, UnpatchedGateGivesSilenceAndAnIdleDisplay)
{
    unit.setInputJack (0, nullptr);
    KRAudioVisualizer view;
    unit.setMonitor (&view);

    const auto out = run (blockSize, 1.0f);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);
    EXPECT_FALSE (view.signalActive.load());
    unit.clearMonitor();
}

TEST_F (AdsrFixture, AttackFromIdleRisesAlongTheCurveToOne)
{
    run (1, 0.0f); // idle: last output 0

    // Default attack 100 ms: A = 4410 samples; sustain 1 keeps the decay at 1.
    const auto out = run (4410 + 17640 + 100, 1.0f);
    EXPECT_EQ (out[0], 0.0f);
    for (int k : {1, 100, 2205, 4000})
        EXPECT_FLOAT_EQ (out[(size_t) k], rise (k, 4410, 5.0f)) << k;
    EXPECT_FLOAT_EQ (out[4409], 1.0f);
    EXPECT_LT (out[4408], 1.0f);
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
    EXPECT_FLOAT_EQ (out[200], 0.3f + 0.7f * rise (200, 441, 5.0f));
    EXPECT_FLOAT_EQ (out[440], 1.0f);
    EXPECT_FLOAT_EQ (out[999], 0.3f + 0.7f * 0.3f); // decay ends at L + (1 - L) x S
}

TEST_F (AdsrFixture, GateDroppingDuringAttackReleasesFromThatLevel)
{
    run (1, 0.0f);
    const auto attack = run (2205, 1.0f);
    const auto out = run (10, 0.0f);
    EXPECT_FLOAT_EQ (out[0], attack.back());
    EXPECT_FLOAT_EQ (out[5], attack.back() * fall (5, 35280, 5.0f));
}

TEST_F (AdsrFixture, GateOnRightAfterConstructionHoldsOne)
{
    // The attack starts from the construction value of the last output, 1.
    const auto out = run (6000, 1.0f);
    for (auto v : out)
        ASSERT_FLOAT_EQ (v, 1.0f);
}

TEST_F (AdsrFixture, ThresholdIsStrict)
{
    setParameter (AdsrNode::threshold, 0.5f);
    run (1, 0.0f);
    EXPECT_EQ (run (100, 0.5f).back(), 0.0f);
    EXPECT_GT (run (100, 0.50001f).back(), 0.0f);
}

TEST (Adsr, HostChangesRebuildTheTables)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.createNode (adsrType, 0);
    auto& unit = *dynamic_cast<AdsrNode*> (p.getNodeInSlot (0));

    setUnitParameter (unit, AdsrNode::attack, 50.0f);
    EXPECT_NEAR (unit.getParameterValue (AdsrNode::attack), 50.0f, 0.01f);
    EXPECT_NEAR ((double) unit.getState().getChildWithName ("params").getChild (1)["p_value"], 50.0, 0.01);

    // A = 2205 samples now: the table reaches 1 at index 2204.
    const int a = (int) (unit.getParameterValue (AdsrNode::attack) / 1000.0f * 44100.0f);
    const auto* table = unit.getAttackDecayTable().getReadPointer (0);
    EXPECT_FLOAT_EQ (table[a - 1], 1.0f);
    EXPECT_LT (table[a - 2], 1.0f);

    setUnitParameter (unit, AdsrNode::releaseTime, 100.0f);
    const int r = (int) (unit.getParameterValue (AdsrNode::releaseTime) / 1000.0f * 44100.0f);
    const auto* releaseTable = unit.getReleaseTable().getReadPointer (0);
    EXPECT_FLOAT_EQ (releaseTable[0], 1.0f);
    EXPECT_GT (releaseTable[r - 2], 0.0f);
    EXPECT_FLOAT_EQ (releaseTable[r - 1], 0.0f);
    EXPECT_EQ (releaseTable[r + 10], 0.0f);
}

TEST_F (AdsrFixture, ReleaseChangedMidwayRunsAgainstTheNewLength)
{
    run (1, 0.0f);
    run (30000, 1.0f);
    run (1000, 0.0f); // 1000 samples into an 800 ms release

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
    const auto out = run (44100 * 19, 1.0f);
    EXPECT_TRUE (std::isfinite (out.back()));
    const auto released = run (44100 * 10, 0.0f);
    EXPECT_TRUE (std::isfinite (released.back()));
}

TEST (Adsr, TableRebuildCost)
{
    for (double rate : {48000.0, 192000.0})
    {
        AdsrNode unit (nullptr, {});
        unit.prepare (rate, 512, 2);
        unit.setParameterValue (AdsrNode::attack, 5000.0f);
        unit.setParameterValue (AdsrNode::decay, 5000.0f);
        unit.setParameterValue (AdsrNode::releaseTime, 5000.0f);

        // Each round changes the curve, so each is a whole rebuild (a table
        // built from the same shape is kept as it is).
        constexpr int rounds = 10;
        auto timeOf = [&] (auto&& rebuild)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < rounds; ++i)
            {
                unit.setParameterValue (AdsrNode::curve, 5.0f + 0.01f * (float) (i + 1));
                rebuild();
            }
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / rounds;
        };
        const double attackDecayMs = timeOf ([&] { unit.buildAttackDecayTable(); });
        const double releaseMs = timeOf ([&] { unit.buildReleaseTable(); });
        std::printf ("[ adsr ] table rebuild at %.0f Hz: attack/decay %.2f ms (%d entries), release %.2f ms (%d entries)\n", rate,
                     attackDecayMs, unit.getAttackDecayTable().getNumSamples(), releaseMs,
                     unit.getReleaseTable().getNumSamples());
    }
}
