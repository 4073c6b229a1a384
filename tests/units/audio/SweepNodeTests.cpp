#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/SweepNode.h"

namespace
{
constexpr int sweepType = 1;
using P = SweepNode::Parameter;
using Mode = juce::dsp::LadderFilterMode;

// A unit whose stored values are set before it is prepared.
struct Sweep : StoredValueUnit<SweepNode>
{
    using StoredValueUnit::StoredValueUnit;

    // Runs blocks of a signal (a function of the sample index, from 0 at
    // every run) through the unit and returns channel 0 of the last `keep`
    // blocks.
    template <typename Signal> std::vector<float> run (Signal signal, int blocks, int keep, int channels = 1)
    {
        position = 0;
        return StoredValueUnit::run (signal, blocks, keep, channels);
    }

    // Response in dB at a probe frequency relative to a reference tone
    // played with it. The level compensation is one factor for both tones.
    double relativeDb (double probe, double reference)
    {
        auto tone = [this] (double f, int i) { return std::sin (juce::MathConstants<double>::twoPi * f * i / rate); };
        const auto out = run ([&] (int i) { return 0.01f * (float) (tone (probe, i) + tone (reference, i)); }, 200, 100);
        return toDb (std::abs (component (out.data(), (int) out.size(), probe, rate)) /
                     std::abs (component (out.data(), (int) out.size(), reference, rate)));
    }
};

} // namespace

TEST (SweepNode, DefaultState)
{
    const auto tree = SweepNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Sweep");
    const auto params = tree.getChildWithName ("params");
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (params.getNumChildren(), 7);
    ASSERT_EQ (io.getNumChildren(), 3);

    const auto slope = params.getChild (P::slope);
    EXPECT_EQ ((double) slope["p_default"], 1.0);
    EXPECT_EQ ((double) slope["p_value"], 0.0);
    EXPECT_EQ ((double) params.getChild (P::q)["p_max"], 0.9999989867210388);
    EXPECT_EQ ((double) params.getChild (P::q)["p_value"], 0.05000000074505806);
    EXPECT_EQ ((double) params.getChild (P::gain)["p_max"], 1.7999999523162842);
    EXPECT_EQ ((double) params.getChild (P::cutoff)["p_skew_factor"], 0.800000011920929);

    for (int j = 0; j < 3; ++j)
    {
        const auto jack = io.getChild (j);
        EXPECT_EQ (params.getChild (j)["p_mod_id"].toString(), jack["i_id"].toString());
        EXPECT_TRUE ((bool) jack["i_is_input"]);
        EXPECT_EQ ((int) jack["i_connected_to"], -1);
    }
    EXPECT_EQ (params.getChild (P::gain)["p_mod_id"].toString(), "");

    // Fresh trees draw fresh jack ids.
    EXPECT_NE (SweepNode::createDefaultState().getChildWithName ("io").getChild (0)["i_id"].toString(),
               io.getChild (0)["i_id"].toString());
}

TEST (SweepNode, ModeFollowsTypeAndSlope)
{
    struct Case
    {
        double type, slope;
        Mode mode;
    };
    const Case cases[] = {
        {0, 0, Mode::LPF12},   {1, 0, Mode::BPF12}, {2, 0, Mode::HPF12},   {0.5, 0, Mode::HPF12},
        {1.5, 0, Mode::HPF12}, {0, 1, Mode::LPF24}, {1, 0.3, Mode::BPF24}, {2, 1, Mode::HPF24},
    };
    for (const auto& c : cases)
    {
        Sweep sweep ({{P::type, c.type}, {P::slope, c.slope}});
        EXPECT_EQ (sweep.node.getFilterMode(), c.mode) << c.type << " " << c.slope;
    }

    // A default unit runs the 12 dB low-pass although the slope's default is 24 dB.
    Sweep defaults ({});
    EXPECT_EQ (defaults.node.getFilterMode(), Mode::LPF12);
}

// Response of each mode at 1 kHz cut-off, relative to a tone in the pass band
// (the band-pass: to the cut-off). The values at the cut-off are those of the
// ladder at "q" 0.05; away from it the slopes are 12 or 24 dB per octave.
TEST (SweepNode, ResponseAroundTheCutoff)
{
    struct Case
    {
        double type, slope, reference;
        double atCutoffDb;
        double lowOctaveDb, highOctaveDb; // change over the octaves fc/8..fc/4 and 4fc..8fc
    };
    const Case cases[] = {
        {0, 0, 100.0, -0.84, 0.0, -12.0},  {0, 1, 100.0, -6.8, 0.0, -24.0}, {2, 0, 10000.0, -4.6, 12.0, 0.0},
        {2, 1, 10000.0, -10.5, 24.0, 0.0}, {1, 0, 1000.0, 0.0, 6.4, -12.1}, {1, 1, 1000.0, 0.0, 12.2, -11.9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " slope " << c.slope);
        auto measure = [&] (double probe)
        {
            Sweep sweep ({{P::cutoff, 1000.0}, {P::type, c.type}, {P::slope, c.slope}});
            return probe == c.reference ? 0.0 : sweep.relativeDb (probe, c.reference);
        };
        EXPECT_NEAR (measure (1000.0), c.atCutoffDb, 0.3);
        EXPECT_NEAR (measure (250.0) - measure (125.0), c.lowOctaveDb, 1.0);
        EXPECT_NEAR (measure (8000.0) - measure (4000.0), c.highOctaveDb, 1.0);
    }

    // Band-pass: the cut-off is the loudest of the octaves around it.
    for (double slope : {0.0, 1.0})
    {
        Sweep a ({{P::cutoff, 1000.0}, {P::type, 1.0}, {P::slope, slope}});
        Sweep b ({{P::cutoff, 1000.0}, {P::type, 1.0}, {P::slope, slope}});
        EXPECT_LT (a.relativeDb (500.0, 1000.0), -0.5);
        EXPECT_LT (b.relativeDb (2000.0, 1000.0), -5.0);
    }
}

TEST (SweepNode, JacksModulateEvery16Samples)
{
    const int block = 100;
    auto output =
        [&] (std::initializer_list<std::pair<int, double>> values, FakeOutputJack* cutoffJack, FakeOutputJack* driveJack)
    {
        Sweep sweep (values, 48000.0, block);
        sweep.node.setInputJack (SweepNode::cutoffJack, cutoffJack != nullptr ? &cutoffJack->record : nullptr);
        sweep.node.setInputJack (SweepNode::driveJack, driveJack != nullptr ? &driveJack->record : nullptr);
        return sweep.run ([] (int i) { return sine (3000.0, 48000.0, i, 0.3f) + sine (700.0, 48000.0, i, 0.2f); }, 80, 10);
    };
    // The ladder glides to a new cut-off over 50 ms; compare once it is there.
    auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        float difference = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            difference = juce::jmax (difference, std::abs (a[i] - b[i]));
        return difference < 1.0e-5f;
    };

    // Jack samples are read at multiples of 16 only: 0.5 there adds 5000 Hz.
    FakeOutputJack up (block, -1.0f);
    for (int i = 0; i < block; i += 16)
        up.buffer.setSample (0, i, 0.5f);
    EXPECT_TRUE (same (output ({{P::cutoff, 2000.0}}, &up, nullptr), output ({{P::cutoff, 7000.0}}, nullptr, nullptr)));
    FakeOutputJack full (block, 1.0f);
    EXPECT_TRUE (same (output ({{P::cutoff, 2000.0}}, &full, nullptr), output ({{P::cutoff, 12000.0}}, nullptr, nullptr)));

    FakeOutputJack down (block, -1.0f);
    EXPECT_TRUE (same (output ({{P::cutoff, 2000.0}}, &down, nullptr), output ({{P::cutoff, 60.0}}, nullptr, nullptr)));
    EXPECT_FALSE (same (output ({{P::cutoff, 2000.0}}, &down, nullptr), output ({{P::cutoff, 70.0}}, nullptr, nullptr)));

    // Drive 1 pushed down stays 1; pushed up by 0.5 it becomes 2.
    FakeOutputJack driveDown (block, -1.0f), driveUp (block, 0.5f);
    EXPECT_EQ (output ({}, nullptr, &driveDown), output ({}, nullptr, nullptr));
    EXPECT_EQ (output ({}, nullptr, &driveUp), output ({{P::drive, 2.0}}, nullptr, nullptr));
    EXPECT_FALSE (same (output ({}, nullptr, &driveUp), output ({}, nullptr, nullptr)));
}

TEST (SweepNode, CutoffStaysBelowNyquist)
{
    for (double rate : {22050.0, 32000.0})
    {
        const double limit = rate * 0.499;
        Sweep high ({{P::cutoff, 20000.0}, {P::q, 0.9}}, rate), atLimit ({{P::cutoff, limit}, {P::q, 0.9}}, rate);
        auto noise = [] (int i) { return 0.5f * (float) std::sin (i * 12.9898) * (float) std::cos (i * 78.233); };
        const auto a = high.run (noise, 200, 200), b = atLimit.run (noise, 200, 200);
        EXPECT_EQ (a, b) << rate;
        for (float x : a)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 10.0f);
    }
}

TEST (SweepNode, LevelCompensation)
{
    const double rate = 48000.0;
    auto rmsOf = [] (const std::vector<float>& v) { return rms (v.data(), (int) v.size()); };

    // Silence: no output level, factor 1.
    Sweep silent ({});
    silent.run ([] (int) { return 0.0f; }, 10, 1);
    EXPECT_EQ (silent.node.getLevelCompensation(), 1.0f);

    // A tone at the cut-off (0.84 dB down) and one an octave below it (2.2 dB
    // up): the output is brought back to the input level.
    for (double f : {1000.0, 500.0})
    {
        Sweep sweep ({{P::cutoff, 1000.0}});
        const auto out = sweep.run ([&] (int i) { return sine (f, rate, i, 0.1f); }, 300, 50);
        EXPECT_NEAR (toDb (rmsOf (out) / (0.1 / std::sqrt (2.0))), 0.0, 0.02) << f;
    }
    Sweep boosted ({{P::cutoff, 1000.0}});
    boosted.run ([&] (int i) { return sine (500.0, rate, i, 0.1f); }, 300, 1);
    EXPECT_NEAR (boosted.node.getLevelCompensation(), juce::Decibels::decibelsToGain (-2.2f), 0.02f);

    // Far below a high-pass: the factor stops at 2, about 6 dB.
    Sweep cut ({{P::cutoff, 4000.0}, {P::type, 2.0}});
    cut.run ([&] (int i) { return sine (500.0, rate, i, 0.1f); }, 300, 1);
    EXPECT_EQ (cut.node.getLevelCompensation(), 2.0f);

    // "gain" scales the compensated output; "bypass" leaves everything alone.
    Sweep loud ({{P::cutoff, 1000.0}, {P::gain, (double) 1.8f}});
    const auto out = loud.run ([&] (int i) { return sine (1000.0, rate, i, 0.1f); }, 300, 50);
    EXPECT_NEAR (rmsOf (out) / (0.1 / std::sqrt (2.0)), 1.8, 0.005);

    const float before = loud.node.getLevelCompensation();
    loud.node.setParameterValue (P::bypass, 0.51f);
    const auto passed = loud.run ([&] (int i) { return sine (300.0, rate, i, 0.3f); }, 3, 1);
    for (int i = 0; i < loud.block; ++i)
        ASSERT_EQ (passed[(size_t) i], sine (300.0, rate, 2 * loud.block + i, 0.3f));
    EXPECT_EQ (loud.node.getLevelCompensation(), before);
}

TEST (SweepNode, HostChangesAndRealTimeSafety)
{
    PlacedUnit placed (sweepType, 48000.0, 480);
    auto& sweep = placed.as<SweepNode>();

    // A change of "type" takes effect from the next block: a 100 Hz tone that
    // the low-pass at 200 Hz passes is cut by the high-pass, compensation (at
    // most 2) included.
    placed.set (P::cutoff, 200.0f);
    placed.set (P::slope, 1.0f);
    juce::AudioBuffer<float> b (2, 480), side (2, 480);
    juce::MidiBuffer midi;
    auto lowToneLevel = [&]
    {
        for (int k = 0; k < 20; ++k)
        {
            fillSine (b, 100.0, 48000.0, 0.1f, k * 480);
            b.applyGain (0.01f);
            sweep.process (b, side, midi);
        }
        return b.getRMSLevel (0, 0, 480);
    };
    const float asLowPass = lowToneLevel();
    placed.set (P::type, 2.0f);
    EXPECT_EQ (sweep.getFilterMode(), Mode::HPF24);
    EXPECT_LT (lowToneLevel(), asLowPass * 0.5f);

    // Automation from the audio thread with every jack patched: nothing
    // allocates or locks.
    FakeOutputJack jack (480, 0.25f);
    for (int j = 0; j < 3; ++j)
        sweep.setInputJack (j, &jack.record);

    for (int parameter = 0; parameter < P::numParameters - 1; ++parameter)
        placed.expectRealtimeAutomation (parameter, parameter == P::type ? 1.0f : 0.5f * (parameter + 1),
                                         [&] { sweep.process (b, side, midi); });
}
