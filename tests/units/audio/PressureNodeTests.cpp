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
    // The audio thread takes the new times at the start of its next block.
    juce::AudioBuffer<float> b (2, 16), side (2, 16);
    juce::MidiBuffer midi;
    unit.process (b, side, midi);
    EXPECT_FLOAT_EQ (unit.getAttackCoefficient(), 0.9775794f);
    EXPECT_FLOAT_EQ (unit.getReleaseCoefficient(), 0.99997938f);
}

// Steady reduction of a constant level, threshold -12 dB, ratio 4, knee 12 dB:
// none below -18 dB; inside the knee (1 - 1/R) (L + 6)^2 / 24, e.g. at -17 dB
// 0.75 x 121 / 24 = 3.78125; above -6 dB (L + 12)(1 - 1/R), e.g. at 0 dB 9.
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

// The static curve at other thresholds and ratios, from the soft knee's
// definition (knee W = 12 dB around the threshold T, ratio R): below T - W/2 no
// reduction; at T the quadratic (1 - 1/R)(W/2)^2 / (2W) = (1 - 1/R) x 1.5 dB;
// above T + W/2 the output follows T + (L - T)/R, a reduction of (L - T)(1 - 1/R).
TEST (PressureNode, StaticCurveAtAnyThresholdAndRatio)
{
    struct Case
    {
        double thresholdDb, ratio, levelDb, reductionDb;
    };
    const Case cases[] = {
        // below the knee
        {-30.0, 4, -36.5, 0.0},
        {-40.0, 64, -46.5, 0.0},
        {-3.0, 4, -9.5, 0.0},
        // at the threshold
        {-30.0, 4, -30.0, 1.125},
        {-40.0, 64, -40.0, 1.4765625}, // 63/64 x 1.5
        {-20.0, 2, -20.0, 0.75},
        {-3.0, 4, -3.0, 1.125},
        {-50.0, 1, -50.0, 0.0},
        // far above: 10 x 3/4, 30 x 3/4, 30 x 63/64, 14 x 1/2, 30 x 7/8
        {-30.0, 4, -20.0, 7.5},
        {-30.0, 4, 0.0, 22.5},
        {-40.0, 64, -10.0, 29.53125},
        {-20.0, 2, -6.0, 7.0},
        {-60.0, 8, -30.0, 26.25},
        {-50.0, 1, -10.0, 0.0},
    };
    const auto reductionAt = [] (double thresholdDb, double ratio, double levelDb)
    {
        Pressure pressure ({{P::threshold, thresholdDb}, {P::ratio, ratio}, {P::attack, 1.0}, {P::releaseTime, 5.0}});
        const float x = fromDb (levelDb);
        const auto out = pressure.run (constant (x), constant (0.0f), 50);
        return -toDb (out.back() / x);
    };
    for (const auto& c : cases)
        EXPECT_NEAR (reductionAt (c.thresholdDb, c.ratio, c.levelDb), c.reductionDb, 2.0e-3)
            << c.levelDb << " dB, threshold " << c.thresholdDb << ", ratio " << c.ratio;

    // Above the knee the output rises by 1/R dB for every dB of input.
    for (const auto& [thresholdDb, ratio] : {std::pair {-30.0, 4.0}, std::pair {-40.0, 64.0}, std::pair {-20.0, 2.0}})
    {
        double previous = 0.0;
        for (double level = thresholdDb + 7.0; level <= 0.0; level += 1.0)
        {
            const double output = level - reductionAt (thresholdDb, ratio, level);
            if (level > thresholdDb + 7.0)
            {
                EXPECT_NEAR (output - previous, 1.0 / ratio, 2.0e-3) << level << " dB, threshold " << thresholdDb;
            }
            previous = output;
        }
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

TEST (PressureNode, ProcessingBeforePrepareReturnsAndLeavesTheAudio)
{
    PressureNode unit (nullptr, {});
    juce::AudioBuffer<float> b (2, 64), side (2, 64);
    juce::MidiBuffer midi;
    fillSine (b, 440.0, 48000.0, 0.5f);
    const juce::AudioBuffer<float> copy (b);
    unit.process (b, side, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (b.getSample (ch, i), copy.getSample (ch, i));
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

namespace
{
// The compressor as it was computed with the library's log10, pow and sqrt,
// sample by sample and channel by channel: the reference for the fast form.
struct ReferencePressure
{
    using Section = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    ReferencePressure (double rate, int blockSize, float attackMs, float releaseMs)
    {
        attack = PressureNode::timeCoefficient (attackMs, (float) rate);
        release = PressureNode::timeCoefficient (releaseMs, (float) rate);
        for (int k = 0; k < 2; ++k)
        {
            const auto q = (float) (1.0 / (2.0 * std::cos ((2 * k + 1) * juce::MathConstants<double>::pi / 8.0)));
            *filters[(size_t) k].state =
                *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, PressureNode::detectorCutoff, q);
            filters[(size_t) k].prepare ({rate, (juce::uint32) blockSize, 2});
        }
        detector.setSize (2, blockSize);
    }

    void process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& source, float t, float r, float makeupDb,
                  float mixValue, bool lowPass)
    {
        const int n = main.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
            detector.copyFrom (ch, 0, source, ch, 0, n);
        if (lowPass)
        {
            juce::dsp::AudioBlock<float> block (detector.getArrayOfWritePointers(), 2, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> context (block);
            filters[0].process (context);
            filters[1].process (context);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::multiply (detector.getWritePointer (ch), PressureNode::detectorBoost, n);
        }
        const float w = 12.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* d = detector.getReadPointer (ch);
            float* x = main.getWritePointer (ch);
            float& reduction = reductions[(size_t) ch];
            for (int j = 0; j < n; ++j)
            {
                const float magnitude = std::abs (d[j]);
                float level = -100.0f;
                if (magnitude > 0.0f)
                    level = juce::jmax (-100.0f, 20.0f * std::log10 (magnitude));
                const float overshoot = level - t;
                float y = level;
                if (2.0f * std::abs (overshoot) <= w)
                    y = level + (1.0f / r - 1.0f) * std::pow (overshoot - w / 2.0f, 2.0f) / (2.0f * w);
                else if (2.0f * overshoot > w)
                    y = t + overshoot / r;
                const float target = level - y;
                const float c = target > reduction ? attack : release;
                reduction = std::sqrt ((1.0f - c) * std::pow (target, 2.0f) + c * std::pow (reduction, 2.0f));
                const float g = std::pow (10.0f, (makeupDb - reduction) / 20.0f);
                x[j] = juce::jlimit (-1.0f, 1.0f, (1.0f - mixValue) * x[j] + mixValue * g * x[j]);
            }
        }
    }

    float attack = 0.0f, release = 0.0f;
    std::array<float, 2> reductions {};
    std::array<Section, 2> filters;
    juce::AudioBuffer<float> detector;
};
} // namespace

TEST (PressureNode, FastDetectorStaysWithinAHundredDecibelsOfTheLibraryFunctions)
{
    struct Case
    {
        float threshold, ratio, attack, release, makeup, mix;
        bool sideChain, lowPass;
    };
    const Case cases[] = {
        {-12.0f, 4.0f, 5.0f, 30.0f, 0.0f, 1.0f, false, false},     {-40.0f, 64.0f, 1.0f, 5.0f, 12.0f, 1.0f, false, false},
        {-20.0f, 2.0f, 120.0f, 1100.0f, -6.0f, 0.5f, true, false}, {-30.0f, 8.0f, 10.0f, 100.0f, 20.0f, 1.0f, true, true},
        {0.0f, 1.0f, 5.0f, 30.0f, 0.0f, 1.0f, false, true},
    };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("threshold " + juce::String (c.threshold) + ", ratio " + juce::String (c.ratio));
        Pressure pressure ({{P::threshold, c.threshold},
                            {P::ratio, c.ratio},
                            {P::attack, c.attack},
                            {P::releaseTime, c.release},
                            {P::makeup, c.makeup},
                            {P::mix, c.mix},
                            {P::sidechain, c.sideChain ? 1.0 : 0.0},
                            {P::useLpf, c.lowPass ? 1.0 : 0.0}},
                           rate, blockSize);
        ReferencePressure reference (rate, blockSize, c.attack, c.release);

        // Noise whose loudness swells from -60 dB to +6 dB and back, a tone on the side chain.
        juce::Random random (3);
        juce::AudioBuffer<float> main (2, blockSize), side (2, blockSize), expected (2, blockSize);
        juce::MidiBuffer midi;
        double error = 0.0, signal = 0.0;
        for (int block = 0; block < 400; ++block)
        {
            const float swell =
                (float) std::pow (10.0, (-60.0 + 66.0 * std::sin (juce::MathConstants<double>::pi * block / 400.0)) / 20.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    main.setSample (ch, i, swell * (random.nextFloat() * 2.0f - 1.0f));
                    side.setSample (ch, i, sine (110.0 * (ch + 1), rate, block * blockSize + i, swell));
                }
            expected.makeCopyOf (main);
            reference.process (expected, c.sideChain ? side : main, c.threshold, c.ratio, c.makeup, c.mix, c.lowPass);
            pressure.node.process (main, side, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double e = expected.getSample (ch, i), d = main.getSample (ch, i) - e;
                    error += d * d;
                    signal += e * e;
                }
        }
        EXPECT_LT (10.0 * std::log10 (error / signal), -100.0);
    }
}
