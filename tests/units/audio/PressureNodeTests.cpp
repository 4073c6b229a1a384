#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/PressureNode.h"

namespace
{
constexpr int pressureType = 5;
using P = PressureNode::Parameter;

struct Pressure : StoredValueUnit<PressureNode>
{
    using StoredValueUnit::StoredValueUnit;

    // Runs `blocks` blocks of a main and a side-chain signal (functions of the
    // sample index, which goes on across runs); returns channel 0 of the main
    // output.
    template <typename Main, typename Side> std::vector<float> run (Main main, Side side, int blocks, int sideChannels = 2)
    {
        return runBlocks (main, side, blocks, blocks, 2, sideChannels);
    }
};

float fromDb (double db) { return (float) std::pow (10.0, db / 20.0); }
auto constant (float v)
{
    return [v] (int) { return v; };
}
} // namespace

TEST (PressureNode, DefaultState)
{
    const auto tree = PressureNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Pressure");
    EXPECT_FALSE (tree.getChildWithName ("io").isValid());
    const auto params = tree.getChildWithName ("params");
    ASSERT_EQ (params.getNumChildren(), 9);
    EXPECT_EQ ((double) params.getChild (P::threshold)["p_value"], -12.0);
    EXPECT_EQ ((double) params.getChild (P::ratio)["p_skew_factor"], 0.5);
    EXPECT_EQ ((double) params.getChild (P::attack)["p_skew_factor"], 0.8999999761581421);
    EXPECT_EQ ((double) params.getChild (P::releaseTime)["p_skew_mag"], 0.10000000149011612);
    EXPECT_EQ (params.getChild (P::useLpf).getType().toString(), "use_lpf");
}

TEST (PressureNode, TimeCoefficients)
{
    EXPECT_FLOAT_EQ (PressureNode::timeCoefficient (5.0f, 44100.0f), 0.9954751f);
    EXPECT_FLOAT_EQ (PressureNode::timeCoefficient (30.0f, 44100.0f), 0.99924445f);
    EXPECT_FLOAT_EQ (PressureNode::timeCoefficient (1.0f, 44100.0f), 0.9775794f);
    EXPECT_FLOAT_EQ (PressureNode::timeCoefficient (1100.0f, 44100.0f), 0.99997938f);

    PlacedUnit placed (pressureType, 44100.0, 256);
    auto& unit = placed.as<PressureNode>();
    EXPECT_FLOAT_EQ (unit.getAttackCoefficient(), 0.9954751f);
    EXPECT_FLOAT_EQ (unit.getReleaseCoefficient(), 0.99924445f);
    placed.set (P::attack, 1.0f);
    placed.set (P::releaseTime, 1100.0f);
    EXPECT_FLOAT_EQ (unit.getAttackCoefficient(), 0.9775794f);
    EXPECT_FLOAT_EQ (unit.getReleaseCoefficient(), 0.99997938f);
}

// Steady reduction of a constant level, threshold -12 dB, ratio 4, knee 12 dB.
TEST (PressureNode, StaticGainReduction)
{
    struct Case
    {
        double levelDb, ratio, reductionDb;
    };
    const Case cases[] = {
        {-30.0, 4, 0.0},    {-18.01, 4, 0.0}, {-17.99, 4, 4.4925}, {-17.0, 4, 3.78125}, {-12.0, 4, 1.125},    {-6.01, 4, 0.0},
        {-5.99, 4, 4.5075}, {-5.0, 4, 5.25},  {0.0, 4, 9.0},       {0.0, 1, 0.0},       {-3.0, 64, 8.859375}, {-12.0, 2, 0.75},
    };
    for (const auto& c : cases)
    {
        Pressure pressure ({{P::ratio, c.ratio}, {P::attack, 1.0}, {P::releaseTime, 5.0}});
        const float x = fromDb (c.levelDb);
        const auto out = pressure.run (constant (x), constant (0.0f), 50);
        EXPECT_NEAR (toDb (out.back() / x), -c.reductionDb, 1.0e-3) << c.levelDb << " dB, ratio " << c.ratio;
        EXPECT_NEAR (pressure.node.getGainReduction (0), -c.reductionDb, 1.0e-3);
        EXPECT_NEAR (pressure.node.getGainReduction (1), -c.reductionDb, 1.0e-3);
    }
}

TEST (PressureNode, AttackAndReleaseTimes)
{
    // The side chain keys the detector; the main signal is a quiet constant
    // that shows the gain.
    const double rate = 48000.0;
    Pressure pressure ({{P::attack, 10.0}, {P::releaseTime, 100.0}, {P::sidechain, 1.0}}, rate, 480);
    const float probe = 0.01f;

    // 0 dB on the side chain: 9 dB of reduction, reached through the smoother
    // on the squared reduction: after one attack time 9 x sqrt (1 - 1/e).
    auto out = pressure.run (constant (probe), constant (1.0f), 1);
    EXPECT_NEAR (-toDb (out[479] / probe), 9.0 * std::sqrt (1.0 - std::exp (-480.0 / 480.0)), 0.01);
    out = pressure.run (constant (probe), constant (1.0f), 20);
    EXPECT_NEAR (-toDb (out.back() / probe), 9.0, 1.0e-3);

    // Silence on the side chain: after one release time 9 x e^-1/2.
    out = pressure.run (constant (probe), constant (0.0f), 10);
    EXPECT_NEAR (-toDb (out[4799] / probe), 9.0 * std::exp (-0.5), 0.01);

    // The meter is the block's mean reduction, negated.
    double mean = 0.0;
    for (int i = 4320; i < 4800; ++i)
        mean += toDb (out[(size_t) i] / probe);
    EXPECT_NEAR (pressure.node.getGainReduction (0), mean / 480.0, 1.0e-3);
}

TEST (PressureNode, SideChainKeysTheDetector)
{
    struct Case
    {
        double sidechain;
        int sideChannels;
        double expectedReductionDb;
    };
    // Main at -30 dB (no reduction by itself), side chain at 0 dB (9 dB).
    const Case cases[] = {{0.0, 2, 0.0}, {1.0, 2, 9.0}, {0.2, 2, 9.0}, {0.2, 1, 9.0}, {1.0, 0, 0.0}};
    for (const auto& c : cases)
    {
        Pressure pressure ({{P::sidechain, c.sidechain}, {P::attack, 1.0}});
        const float x = fromDb (-30.0);
        const auto out = pressure.run (constant (x), constant (1.0f), 20, c.sideChannels);
        EXPECT_NEAR (-toDb (out.back() / x), c.expectedReductionDb, 1.0e-3) << c.sidechain << " with " << c.sideChannels;
    }
}

TEST (PressureNode, DetectorLowPass)
{
    const double rate = 48000.0;
    struct Case
    {
        double frequency;
        bool lowPass;
        double minReduction, maxReduction;
    };
    // A full-scale tone keys the detector; a quiet constant on the main input
    // shows the gain. 1 kHz through the 100 Hz low-pass arrives ~80 dB down.
    const Case cases[] = {{1000.0, false, 6.0, 9.01}, {1000.0, true, 0.0, 0.0}, {30.0, true, 9.5, 10.2}};
    for (const auto& c : cases)
    {
        Pressure pressure ({{P::sidechain, 1.0}, {P::useLpf, c.lowPass ? 1.0 : 0.0}, {P::attack, 1.0}, {P::releaseTime, 1100.0}});
        const auto out = pressure.run (
            constant (0.001f), [&] (int i) { return sine (c.frequency, rate, i, 1.0f); }, 100);
        const double reduction = -pressure.node.getGainReduction (0);
        EXPECT_GE (reduction, c.minReduction) << c.frequency;
        EXPECT_LE (reduction, c.maxReduction) << c.frequency;
    }

    // Through the low-pass the 30 Hz tone is raised by 1.2 (+1.58 dB): its
    // peaks reach more than 0 dB, so the reduction exceeds the 9 dB of 0 dB.
    Pressure pressure ({{P::sidechain, 1.0}, {P::useLpf, 1.0}, {P::attack, 1.0}, {P::releaseTime, 1100.0}});
    pressure.run (
        constant (0.001f), [&] (int i) { return sine (30.0, rate, i, 1.0f); }, 100);
    const auto out = pressure.run (
        constant (0.001f), [&] (int i) { return sine (30.0, rate, i, 1.0f); }, 100);
    double largest = 0.0;
    for (float v : out)
        largest = juce::jmax (largest, -toDb (v / 0.001f));
    EXPECT_NEAR (largest, 9.0 + 0.75 * toDb (1.2), 0.1);
}

TEST (PressureNode, MixMakeupAndLimit)
{
    // Mix 0 passes the input but limits it to +-1.
    Pressure dry ({{P::mix, 0.0}});
    auto out = dry.run ([] (int i) { return i % 2 == 0 ? 1.5f : -0.5f; }, constant (0.0f), 2);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], -0.5f);

    // +30 dB of makeup on a quiet input: 31.6 times louder, never beyond +-1.
    Pressure loud ({{P::makeup, 30.0}});
    out = loud.run ([] (int i) { return sine (100.0, 48000.0, i, 0.01f); }, constant (0.0f), 20);
    EXPECT_NEAR (*std::max_element (out.begin(), out.end()), 0.316f, 0.002f);
    out = loud.run ([] (int i) { return sine (100.0, 48000.0, i, 0.1f); }, constant (0.0f), 20);
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 1.0f);

    // Half mix at 0 dB (9 dB reduced): (1 + 10^(-9/20)) / 2.
    Pressure half ({{P::mix, 0.5}, {P::attack, 1.0}});
    out = half.run (constant (1.0f), constant (0.0f), 20);
    EXPECT_NEAR (out.back(), 0.5f * (1.0f + fromDb (-9.0)), 1.0e-4f);
}

TEST (PressureNode, BypassMetersAndEmptyBlocks)
{
    PlacedUnit placed (pressureType, 48000.0, 480);
    auto& unit = placed.as<PressureNode>();
    juce::AudioBuffer<float> b (2, 480), side (2, 480);
    juce::MidiBuffer midi;
    for (int k = 0; k < 20; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 480);
        unit.process (b, side, midi);
    }
    EXPECT_NEAR (unit.getGainReduction (0), -9.0f, 0.01f);

    // An empty block averages nothing: the meter keeps its finite value.
    juce::AudioBuffer<float> empty (2, 0);
    unit.process (empty, side, midi);
    EXPECT_TRUE (std::isfinite (unit.getGainReduction (0)));
    EXPECT_NEAR (unit.getGainReduction (0), -9.0f, 0.01f);

    // Bypass in either direction clears the meters; audio passes untouched.
    placed.set (P::bypass, 1.0f);
    EXPECT_EQ (unit.getGainReduction (0), 0.0f);
    fillSine (b, 100.0, 48000.0, 1.7f);
    juce::AudioBuffer<float> copy (b);
    unit.process (b, side, midi);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (b.getSample (1, i), copy.getSample (1, i));
    EXPECT_EQ (unit.getGainReduction (1), 0.0f);

    // Switched back on, the reduction continues from where it was.
    placed.set (P::bypass, 0.0f);
    EXPECT_EQ (unit.getGainReduction (0), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 480);
    unit.process (b, side, midi);
    EXPECT_NEAR (b.getSample (0, 0), fromDb (-9.0), 1.0e-4f);
}

TEST (PressureNode, AutomationOnTheAudioThreadAllocatesNothing)
{
    PlacedUnit placed (pressureType, 48000.0, 480);
    auto& unit = placed.as<PressureNode>();
    juce::AudioBuffer<float> b (2, 480), side (2, 480), shortBlock (2, 100), monoSide (1, 480);
    juce::MidiBuffer midi;
    fillSine (b, 200.0, 48000.0, 0.8f);
    fillSine (side, 60.0, 48000.0, 0.8f);
    fillSine (monoSide, 60.0, 48000.0, 0.8f);

    const float values[] = {-30.0f, 8.0f, 20.0f, 300.0f, 6.0f, 0.7f, 1.0f, 1.0f};
    for (int parameter = 0; parameter < P::bypass; ++parameter)
        placed.expectRealtimeAutomation (parameter, values[parameter],
                                         [&]
                                         {
                                             unit.process (b, side, midi);
                                             // a shorter block and another source shape
                                             unit.process (shortBlock, monoSide, midi);
                                             unit.process (b, monoSide, midi);
                                         });
}
