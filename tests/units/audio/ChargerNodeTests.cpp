#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/ChargerNode.h"

namespace
{
constexpr int chargerType = 4;
using P = ChargerNode::Parameter;

// Each run's signal goes on from where the previous run stopped.
using Charger = StoredValueUnit<ChargerNode>;

// Small-signal gain of the 8x stage for a tone: drive x g'(warmth) through the
// one-pole smoother and the DC blocker, times "gain", over the loudness divisor.
double smallSignalGain (double drive, double warmth, double shapeDrive, double gain, double frequency, double rate)
{
    const double steepness = 1.1f + (16.0f - 1.1f) * ((float) shapeDrive - 1.0f) / 63.0f;
    const double a = 0.75f + (0.89f - 0.75f) * ((float) shapeDrive - 1.0f) / 63.0f;
    const double e = std::exp (-steepness * warmth);
    const double slope = ((1.0 - e) - warmth * steepness * e) / ((1.0 - e) * (1.0 - e));

    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / (8.0 * rate));
    const auto smoother = (1.0 - a) / (1.0 - a * z1);
    const auto dcBlocker = (1.0 - z1) * (1.0 - z1) / (1.0 - 1.998 * z1 + 0.998 * z1 * z1);
    const double divisor = 0.85 + 3.15 * std::log10 (drive) / std::log10 (64.0);
    return drive * slope * std::abs (smoother) * std::abs (dcBlocker) * gain / divisor;
}

double toneGain (const std::vector<float>& out, double amplitude, double frequency, double rate)
{
    return std::abs (component (out.data(), (int) out.size(), frequency, rate)) / amplitude;
}
} // namespace

TEST (ChargerNode, DefaultState)
{
    const auto tree = ChargerNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Charger");
    const auto params = tree.getChildWithName ("params");
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (params.getNumChildren(), 6);
    ASSERT_EQ (io.getNumChildren(), 3);
    // The table's numbers are stored as the doubles they are, not widened floats.
    struct Field
    {
        int parameter;
        const char* key;
        double value;
    };
    const Field fields[] = {
        {P::drive, "p_value", 3.0},  {P::drive, "p_skew_factor", 0.9}, {P::drive, "p_skew_mag", 0.1}, {P::warmth, "p_min", 0.01},
        {P::warmth, "p_value", 4.0}, {P::sag, "p_max", 0.6},           {P::sag, "p_default", 0.1},    {P::sag, "p_value", 0.1},
        {P::gain, "p_min", 0.2},     {P::gain, "p_max", 1.2},          {P::mix, "p_default", 1.0},    {P::bypass, "p_max", 1.0},
    };
    for (const auto& f : fields)
    {
        const auto property = params.getChild (f.parameter)[f.key];
        EXPECT_TRUE (property.isDouble()) << f.parameter << " " << f.key;
        EXPECT_EQ ((double) property, f.value) << f.parameter << " " << f.key;
    }
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (params.getChild (j)["p_mod_id"].toString(), io.getChild (j)["i_id"].toString());
    EXPECT_EQ (params.getChild (P::mix)["p_mod_id"].toString(), "");
    EXPECT_EQ (io.getChild (2).getType().toString(), "sag");
}

TEST (ChargerNode, DriveCurve)
{
    const double l = 1.1, w = 4.0;
    const double gOfW = w / (1.0 - std::exp (-l * w));

    EXPECT_EQ (ChargerNode::shape (0.0, w, l), 0.0);
    EXPECT_DOUBLE_EQ (ChargerNode::shape (-w, w, l), 1.0 / l - gOfW); // the limit where v + w is 0
    EXPECT_NEAR (ChargerNode::shape (-1000.0, w, l), -gOfW, 1.0e-9); // bounded below
    EXPECT_NEAR (ChargerNode::shape (1000.0, w, l), 1000.0 + w - gOfW, 1.0e-9);

    // Asymmetric: a positive swing comes out larger than the same negative one.
    EXPECT_GT (ChargerNode::shape (3.0, 0.5, 8.0), -ChargerNode::shape (-3.0, 0.5, 8.0));
    // Just beside the removable point the curve is continuous.
    EXPECT_NEAR (ChargerNode::shape (-w + 1.0e-12, w, l), 1.0 / l - gOfW, 1.0e-9);

    Charger charger ({});
    EXPECT_FLOAT_EQ (charger.node.loudnessDivisor (1.0f), 0.85f);
    EXPECT_FLOAT_EQ (charger.node.loudnessDivisor (8.0f), 2.425f);
    EXPECT_FLOAT_EQ (charger.node.loudnessDivisor (64.0f), 4.0f);
}

// A quiet 1 kHz tone through the whole unit (8x oversampling included), sag
// off: the gain is the drive curve's slope at the warmth, the smoother, the DC
// blocker, "gain" and the loudness divisor.
TEST (ChargerNode, SmallSignalGainThroughTheOversampledPath)
{
    struct Case
    {
        double drive, warmth, gain;
    };
    const Case cases[] = {{1.0, 4.0, 1.0}, {3.0, 4.0, 1.0}, {20.0, 1.0, 0.5}, {64.0, 0.01, 1.2}, {64.0, 5.0, 1.0}};
    const double rate = 48000.0, f = 1000.0, amplitude = 1.0e-4;
    for (const auto& c : cases)
    {
        Charger charger ({{P::drive, c.drive}, {P::warmth, c.warmth}, {P::gain, c.gain}, {P::sag, 0.0}});
        const auto out = charger.run ([&] (int i) { return sine (f, rate, i, (float) amplitude); }, 60, 20);
        const double expected = smallSignalGain (c.drive, c.warmth, c.drive, c.gain, f, rate);
        EXPECT_NEAR (toDb (toneGain (out, amplitude, f, rate)), toDb (expected), 0.05)
            << "drive " << c.drive << " warmth " << c.warmth;
    }
}

TEST (ChargerNode, JacksModulateDriveAndWarmth)
{
    const double rate = 48000.0, f = 1000.0, amplitude = 1.0e-4;
    auto tone = [&] (int i) { return sine (f, rate, i, (float) amplitude); };

    // Drive 40 pushed to 64 by the jack: the curve's steepness and smoothing
    // stay those of 40 (at warmth 0.1 that is 0.9 dB from those of 64).
    Charger pushed ({{P::drive, 40.0}, {P::warmth, 0.1}, {P::sag, 0.0}});
    FakeOutputJack full (480, 1.0f);
    pushed.node.setInputJack (ChargerNode::driveJack, &full.record);
    auto out = pushed.run (tone, 60, 20);
    EXPECT_NEAR (toDb (toneGain (out, amplitude, f, rate)), toDb (smallSignalGain (64.0, 0.1, 40.0, 1.0, f, rate)), 0.05);

    // Warmth 4 moved by -1: 4 - 2.5 = 1.5.
    Charger warmer ({{P::sag, 0.0}});
    FakeOutputJack down (480, -1.0f);
    warmer.node.setInputJack (ChargerNode::warmthJack, &down.record);
    out = warmer.run (tone, 60, 20);
    EXPECT_NEAR (toDb (toneGain (out, amplitude, f, rate)), toDb (smallSignalGain (3.0, 1.5, 3.0, 1.0, f, rate)), 0.05);

    // With sag at 0 a patched sag jack changes nothing.
    auto loud = [&] (int i) { return sine (f, rate, i, 0.5f); };
    Charger plain ({{P::sag, 0.0}}), patched ({{P::sag, 0.0}});
    patched.node.setInputJack (ChargerNode::sagJack, &full.record);
    EXPECT_EQ (plain.run (loud, 5, 5), patched.run (loud, 5, 5));
}

TEST (ChargerNode, MixAndBypass)
{
    const double rate = 48000.0;
    auto signal = [&] (int i) { return sine (440.0, rate, i, 0.6f) + sine (3000.0, rate, i, 0.2f); };

    // Mix 0: exactly the input through the up- and down-sampling filters.
    Charger dry ({{P::mix, 0.0}});
    const auto out = dry.run (signal, 4, 4);
    juce::dsp::Oversampling<float> reference (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    reference.initProcessing (480);
    juce::AudioBuffer<float> b (2, 480);
    std::vector<float> expected;
    for (int k = 0; k < 4; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                b.setSample (ch, i, signal (k * 480 + i));
        juce::dsp::AudioBlock<float> block (b);
        reference.processSamplesUp (block);
        reference.processSamplesDown (block);
        expected.insert (expected.end(), b.getReadPointer (0), b.getReadPointer (0) + 480);
    }
    EXPECT_EQ (out, expected);

    // Mix 0.5 lies halfway between the dry and the fully wet output.
    Charger wet ({{P::mix, 1.0}}), half ({{P::mix, 0.5}});
    const auto wetOut = wet.run (signal, 4, 4), halfOut = half.run (signal, 4, 4);
    for (size_t i = 0; i < halfOut.size(); ++i)
        ASSERT_NEAR (halfOut[i], 0.5f * (wetOut[i] + expected[i]), 1.0e-5f);

    // Bypass above 0.5 leaves the buffer untouched; exactly 0.5 processes.
    Charger bypassed ({{P::bypass, 0.6}}), processing ({{P::bypass, 0.5}});
    const auto passed = bypassed.run (signal, 1, 1);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (passed[(size_t) i], signal (i));
    EXPECT_NE (processing.run (signal, 1, 1), passed);
}

TEST (ChargerNode, SagLiftsTheQuieterPartOfABlock)
{
    const double rate = 48000.0;
    // Each block: a loud first half and a quiet second half.
    auto bursts = [&] (int i) { return sine (1000.0, rate, i, (i % 480) < 240 ? 0.5f : 0.05f); };
    auto quietToLoud = [] (const std::vector<float>& out)
    {
        const auto n = out.size();
        return rms (out.data() + n - 200, 200) / rms (out.data() + n - 440, 200);
    };

    Charger flat ({{P::sag, 0.0}}), sagging ({{P::sag, 0.6}});
    const double without = quietToLoud (flat.run (bursts, 20, 1));
    const double with = quietToLoud (sagging.run (bursts, 20, 1));
    EXPECT_GT (toDb (with) - toDb (without), 6.0);

    // A silent block stays silent with sag on: no division by a zero peak.
    Charger silent ({{P::sag, 0.6}});
    for (float v : silent.run ([] (int) { return 0.0f; }, 3, 3))
        ASSERT_EQ (v, 0.0f);
}

TEST (ChargerNode, StableOverLongRuns)
{
    // A loud, offset signal at full drive for ten seconds: the DC blocker,
    // whose pole at z = 1 only its zero cancels, must neither drift nor grow.
    Charger charger ({{P::drive, 64.0}, {P::warmth, 0.01}, {P::sag, 0.6}}, 48000.0, 960);
    const auto out = charger.run ([] (int i) { return 0.3f + sine (50.0, 48000.0, i, 0.9f); }, 500, 50);
    double mean = 0.0;
    float peak = 0.0f;
    for (float v : out)
    {
        mean += v;
        peak = juce::jmax (peak, std::abs (v));
    }
    mean /= (double) out.size();
    EXPECT_LT (std::abs (mean), 0.02);
    EXPECT_LT (peak, 2.0f);
}

TEST (ChargerNode, MonoProcessesChannelZeroAlone)
{
    auto signal = [] (int i) { return sine (700.0, 48000.0, i, 0.4f); };
    Charger stereo ({}), mono ({});
    EXPECT_EQ (mono.run (signal, 6, 6, 1), stereo.run (signal, 6, 6, 2));
}

TEST (ChargerNode, AutomationOnTheAudioThreadAllocatesNothing)
{
    PlacedUnit placed (chargerType, 48000.0, 480);
    auto& unit = placed.as<ChargerNode>();
    FakeOutputJack jack (480, 0.3f);
    for (int j = 0; j < 3; ++j)
        unit.setInputJack (j, &jack.record);

    juce::AudioBuffer<float> b (2, 480), side (2, 480);
    juce::MidiBuffer midi;
    fillSine (b, 200.0, 48000.0, 0.8f);
    const float values[] = {30.0f, 1.0f, 0.4f, 0.7f, 0.8f};
    for (int parameter = 0; parameter < P::bypass; ++parameter)
        placed.expectRealtimeAutomation (parameter, values[parameter], [&] { unit.process (b, side, midi); });
}

namespace
{
// Runs noise through a Charger in a processor, in blocks of blockSize, with
// changeDrive (block index) called before each block; returns the index of
// the first non-finite output sample, or -1.
template <typename ChangeDrive> long firstNonFinite (PlacedUnit& placed, int blockSize, long blocks, ChangeDrive&& changeDrive)
{
    juce::AudioBuffer<float> b (2, blockSize), side (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    for (long k = 0; k < blocks; ++k)
    {
        changeDrive (k);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f));
        placed.unit->process (b, side, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite (b.getSample (ch, i)))
                    return k * blockSize + i;
    }
    return -1;
}
} // namespace

// The sag detector runs on while drive, and with it the detector's pole,
// changes from block to block: its envelope must never dip below zero (a
// negative ratio raised to a power is NaN). The drive alternates between its
// ends on every sample, in one-sample blocks.
TEST (ChargerNode, DriveChangingEverySampleKeepsTheOutputFinite)
{
    PlacedUnit placed (chargerType, 48000.0, 1);
    const auto low = placed.automation (P::drive, 1.0f), high = placed.automation (P::drive, 64.0f);
    EXPECT_EQ (firstNonFinite (placed, 1, 48000, [&] (long k) { (k % 2 == 0 ? low : high)(); }), -1);
}

namespace
{
// The unit's processing written plainly, channel after channel and sample
// after sample, with the library's exponential: however the unit arranges
// the work, its output stays within -100 dB of this one.
struct ReferenceCharger
{
    struct Settings
    {
        float drive, warmth, sag, gain, mix;
    };

    ReferenceCharger (Settings s, int blockSize) : settings (s)
    {
        oversampler.initProcessing ((size_t) blockSize);
        wet.setSize (2, 8 * blockSize);
        envelope.setSize (2, 8 * blockSize);
    }

    static double curve (double u, double l) { return u == 0.0 ? 1.0 / l : u / -std::expm1 (-l * u); }

    // m (hostSample) is the signal on all three jacks; none when empty.
    void process (juce::AudioBuffer<float>& buffer, const std::function<float (int)>& m)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        const int n = (int) up.getNumSamples();
        const auto& s = settings;
        const float a = 0.75f + (0.89f - 0.75f) * (s.drive - 1.0f) / 63.0f;
        const float l = 1.1f + (16.0f - 1.1f) * (s.drive - 1.0f) / 63.0f;
        float drive = s.drive;
        for (int ch = 0; ch < 2; ++ch)
        {
            float warmth = s.warmth;
            for (int j = 0; j < n; ++j)
            {
                if (m && j % 128 == 0)
                {
                    drive = NodeBase::modulatedValue (s.drive, m (j / 8), 1.0f, 64.0f, 0.5f);
                    warmth = NodeBase::modulatedValue (s.warmth, m (j / 8), 0.01f, 5.0f, 0.5f);
                }
                const double v = (double) drive * (double) up.getSample (ch, j);
                double y = curve (v + warmth, l) - curve (warmth, l);
                y = y / (std::abs (y) + 1.0);
                auto& f = state[(size_t) ch];
                f.z = (1.0 - (double) a) * y - (-(double) a) * f.z;
                y = f.z + -2.0 * f.x1 + 1.0 * f.x2 - -1.998 * f.y1 - 0.998 * f.y2;
                f.x2 = f.x1;
                f.x1 = f.z;
                f.y2 = f.y1;
                f.y1 = y;
                wet.setSample (ch, j, (float) (y * s.gain));
            }
        }
        if (s.sag > 0.0f)
        {
            const double p = 0.6 + 0.3 * (double) (drive - 1.0f) / 63.0;
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& f = state[(size_t) ch];
                float peak = 0.0f, e = 0.0f, w = 0.0f;
                for (int j = 0; j < n; ++j)
                {
                    f.e1 = (1.0 - p) * std::abs ((double) wet.getSample (ch, j)) + p * f.e1;
                    f.e2 = (1.0 - p) * f.e1 + p * f.e2;
                    envelope.setSample (ch, j, (float) f.e2);
                    peak = juce::jmax (peak, (float) f.e2);
                }
                float sagValue = s.sag;
                for (int j = 0; j < n; ++j)
                {
                    if (m && j % 128 == 0)
                        sagValue = NodeBase::modulatedValue (s.sag, m (j / 8), 0.0f, 0.6f, 0.5f);
                    const float r = envelope.getSample (ch, j) / (peak == 0.0f ? 1.0f : peak);
                    wet.setSample (ch, j, r == 0.0f ? 0.0f : wet.getSample (ch, j) * std::pow (r, -sagValue));
                    e = juce::jmax (e, std::abs (envelope.getSample (ch, j)));
                }
                for (int j = 0; j < n; ++j)
                    w = juce::jmax (w, std::abs (wet.getSample (ch, j)));
                for (int j = 0; j < n; ++j)
                    wet.setSample (ch, j, wet.getSample (ch, j) * (e == 0.0f ? 1.0f : e) / (w == 0.0f ? 1.0f : w));
            }
        }
        const float divisor = 0.85f + (4.0f - 0.85f) * (std::log10 (drive) - 0.0f) / (std::log10 (64.0f) - 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < n; ++j)
            {
                const float x = wet.getSample (ch, j) / divisor;
                up.setSample (ch, j, s.mix * x + (1.0f - s.mix) * up.getSample (ch, j));
            }
        oversampler.processSamplesDown (block);
    }

    struct State
    {
        double z = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, e1 = 0.0, e2 = 0.0;
    };
    Settings settings;
    juce::dsp::Oversampling<float> oversampler {2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true};
    juce::AudioBuffer<float> wet, envelope;
    std::array<State, 2> state;
};
} // namespace

TEST (ChargerNode, SamplesMatchThePlainComputation)
{
    using S = ReferenceCharger::Settings;
    const S cases[] = {{3.0f, 4.0f, 0.1f, 1.0f, 1.0f},
                       {64.0f, 0.01f, 0.6f, 1.2f, 0.7f},
                       {1.0f, 5.0f, 0.0f, 0.2f, 1.0f},
                       {20.0f, 1.0f, 0.3f, 0.8f, 0.4f}};
    constexpr int blockSize = 128;
    for (const bool patched : {false, true})
        for (const auto& c : cases)
        {
            Charger unit ({{P::drive, c.drive}, {P::warmth, c.warmth}, {P::sag, c.sag}, {P::gain, c.gain}, {P::mix, c.mix}},
                          48000.0, blockSize);
            ReferenceCharger reference (c, blockSize);
            FakeOutputJack jack (blockSize);
            if (patched)
                for (int j = 0; j < 3; ++j)
                    unit.node.setInputJack (j, &jack.record);
            auto m = [] (int i) { return 0.9f * std::sin (0.05f * (float) i); };
            if (patched)
                for (int i = 0; i < blockSize; ++i)
                    jack.set (i, m (i));

            juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize), side (0, 0);
            juce::MidiBuffer midi;
            juce::Random random (4);
            for (int k = 0; k < 40; ++k)
            {
                // Halfway the set drive and warmth move: both follow.
                if (k == 20)
                {
                    reference.settings.drive = 65.0f - c.drive;
                    reference.settings.warmth = 5.01f - c.warmth;
                    unit.node.setParameterValue (P::drive, reference.settings.drive);
                    unit.node.setParameterValue (P::warmth, reference.settings.warmth);
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        a.setSample (ch, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f) * (k % 8 == 3 ? 0.001f : 1.0f));
                b.makeCopyOf (a);
                unit.node.process (a, side, midi);
                reference.process (b, patched ? std::function<float (int)> (m) : std::function<float (int)>());
                // The shaper's exponential is computed two channels at a
                // time, which may change the last bits.
                double error = 0.0, signal = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const double d = (double) a.getSample (ch, i) - (double) b.getSample (ch, i);
                        error += d * d;
                        signal += (double) b.getSample (ch, i) * b.getSample (ch, i);
                    }
                EXPECT_LT (10.0 * std::log10 ((error + 1.0e-300) / signal), -100.0)
                    << "drive " << c.drive << " patched " << patched << " block " << k;
            }
        }
}
