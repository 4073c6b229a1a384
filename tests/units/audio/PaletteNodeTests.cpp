#include <gtest/gtest.h>

#include <complex>

#include "UnitTestSupport.h"
#include "dsp/CutoffLimit.h"
#include "units/audio/PaletteNode.h"

namespace
{
constexpr int paletteType = 6;
using P = PaletteNode::Parameter;

struct Palette : PlacedUnit
{
    explicit Palette (double sampleRate = 48000.0, int blockSize = 512)
        : PlacedUnit (paletteType, sampleRate, blockSize), rate (sampleRate), block (blockSize)
    {
    }

    PaletteNode& node() { return as<PaletteNode>(); }

    // A host change, and the start of the audio thread's next block (one
    // silent sample), which applies it.
    void set (int parameter, float value)
    {
        PlacedUnit::set (parameter, value);
        juce::AudioBuffer<float> b (2, 1), side (2, 1);
        b.clear();
        juce::MidiBuffer midi;
        unit->process (b, side, midi);
    }

    float bandQ (int band) { return node().getEqualizer().bands[(size_t) band].q.load(); }

    // Impulse response through the unit, block by block. Measure responses in
    // one block: the filters snap tiny states to zero at block ends.
    std::vector<float> impulseResponse (int length, double impulse)
    {
        std::vector<float> h;
        juce::AudioBuffer<float> b (2, block), side (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            b.clear();
            if (start == 0)
                b.setSample (0, 0, (float) impulse);
            unit->process (b, side, midi);
            h.insert (h.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
        }
        return h;
    }

    double rate;
    int block;
};

constexpr double smallImpulse = 1.0e-4; // the shaper is linear to 1e-4 there
constexpr int responseLength = 32768;

// Response in dB of the low and high cut at their settings.
double cutsDb (double frequency, float lowCut, float highCut, double rate)
{
    using C = juce::dsp::IIR::Coefficients<float>;
    double db = 0.0;
    for (float q : {0.707f, 0.707f, 2.05f})
    {
        db += toDb (C::makeHighPass (rate, lowCut, q)->getMagnitudeForFrequency (frequency, rate));
        db += toDb (C::makeLowPass (rate, highCut, q)->getMagnitudeForFrequency (frequency, rate));
    }
    return db;
}

// Magnitude at a frequency of a stage as the equaliser runs it: the
// state-variable recursion with its single-precision gains, as a linear
// system s' = A s + B x, y = C s + D x, evaluated in double.
double stageMagnitude (const BandEqualizer::StateVariableSection& f, double frequency, double rate)
{
    if (f.passes)
        return 1.0;
    const double a1 = f.a1, a2 = f.a2, a3 = f.a3, m0 = f.m0, m1 = f.m1, m2 = f.m2;
    const double A[2][2] = {{2.0 * a1 - 1.0, -2.0 * a2}, {2.0 * a2, 1.0 - 2.0 * a3}};
    const double B[2] = {2.0 * a2, 2.0 * a3};
    const double C[2] = {m1 * a1 + m2 * a2, -m1 * a2 + m2 * (1.0 - a3)};
    const double D = m0 + m1 * a2 + m2 * a3;

    using Complex = std::complex<double>;
    const Complex z = std::polar (1.0, juce::MathConstants<double>::twoPi * frequency / rate);
    // (zI - A)^-1 B by Cramer's rule.
    const Complex m00 = z - A[0][0], m01 = -A[0][1], m10 = -A[1][0], m11 = z - A[1][1];
    const Complex det = m00 * m11 - m01 * m10;
    const Complex s0 = (m11 * B[0] - m01 * B[1]) / det;
    const Complex s1 = (m00 * B[1] - m10 * B[0]) / det;
    return std::abs (C[0] * s0 + C[1] * s1 + D);
}

// Magnitude of a band's settings designed with JUCE's formulas in double
// precision: the main section, after one or two Butterworth-Q companions for
// orders 3..4 and 5..6.
double designedMagnitude (const EqBand& band, double frequency, double rate)
{
    using C = juce::dsp::IIR::ArrayCoefficients<double>;
    const auto type = band.type.load();
    const double f = limitCutoffToAudioBand (band.frequency.load(), rate);
    const double q = band.q.load(), gain = band.gain.load();
    const auto magnitude = [&] (double sectionQ, double sectionGain)
    {
        const auto c = type == EqBandType::highPass    ? C::makeHighPass (rate, f, sectionQ)
                       : type == EqBandType::lowPass   ? C::makeLowPass (rate, f, sectionQ)
                       : type == EqBandType::lowShelf  ? C::makeLowShelf (rate, f, sectionQ, sectionGain)
                       : type == EqBandType::highShelf ? C::makeHighShelf (rate, f, sectionQ, sectionGain)
                                                       : C::makePeakFilter (rate, f, sectionQ, sectionGain);
        using Complex = std::complex<double>;
        const Complex z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
        return std::abs ((c[0] + c[1] * z1 + c[2] * z1 * z1) / (c[3] + c[4] * z1 + c[5] * z1 * z1));
    };
    const int order = band.order.load();
    const int companions = order <= 2 ? 0 : order <= 4 ? 1 : 2;
    double m = magnitude (q, gain);
    for (int i = 0; i < companions; ++i)
        m *= magnitude (0.707f, 1.0);
    return m;
}
} // namespace

TEST (PaletteNode, DefaultState)
{
    const auto tree = PaletteNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Palette");
    EXPECT_EQ ((int) tree["node_slot"], -1);
    EXPECT_FALSE (tree.getChildWithName ("io").isValid());
    const auto params = tree.getChildWithName ("params");
    ASSERT_EQ (params.getNumChildren(), 14);

    const char* names[] = {"lcf_freq",     "low_type",      "low_freq",      "low_gain",  "low_mid_freq",
                           "low_mid_gain", "high_mid_freq", "high_mid_gain", "high_type", "high_freq",
                           "high_gain",    "hcf_freq",      "makeup",        "bypass"};
    for (int i = 0; i < 14; ++i)
    {
        const auto child = params.getChild (i);
        EXPECT_EQ (child.getType().toString(), names[i]);
        EXPECT_EQ (child["p_mod_id"].toString(), "");
        EXPECT_TRUE (child["p_min"].isDouble());
        EXPECT_TRUE (child["p_value"].isDouble());
    }

    const auto hcf = params.getChild (P::hcfFreq);
    EXPECT_EQ ((double) hcf["p_value"], 20000.0);
    EXPECT_EQ ((double) hcf["p_default"], 18000.0);
    EXPECT_EQ ((double) params.getChild (P::lcfFreq)["p_skew_factor"], 0.6000000238418579);
    EXPECT_EQ ((double) params.getChild (P::lowFreq)["p_skew_factor"], 0.8999999761581421);
}

TEST (PaletteNode, BellQ)
{
    struct Case
    {
        float gainDb, frequency, expected;
    };
    const Case cases[] = {
        {0.0f, 1000.0f, 1.9532f}, {0.0001f, 1000.0f, 1.9532f}, {-0.0001f, 1000.0f, 2.5564f},       {16.0f, 20000.0f, 1.4731f},
        {-16.0f, 20.0f, 3.2549f}, {0.0f, 1500.0f, 1.9336f},    {std::nanf (""), 1000.0f, 1.9532f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PaletteNode::bellQ (c.gainDb, c.frequency), c.expected, 1.0e-4f) << c.gainDb << " dB at " << c.frequency;

    EXPECT_EQ (gainFromDecibels (-16.0f), 0.15848932f);
    EXPECT_EQ (gainFromDecibels (16.0f), 6.3095737f);
    EXPECT_EQ (gainFromDecibels (-100.0f), 0.0f);
}

TEST (PaletteNode, BandQFollowsTheChangeRules)
{
    Palette palette;
    for (int band = 1; band <= 4; ++band)
        EXPECT_FLOAT_EQ (palette.bandQ (band), 1.7f) << band;

    palette.set (P::highMidGain, 0.0f);
    EXPECT_NEAR (palette.bandQ (3), 1.9336f, 1.0e-4f);

    // Low band: exactly 0.5 is a shelf, above it a bell.
    palette.set (P::lowType, 0.5f);
    EXPECT_EQ (palette.node().getEqualizer().bands[1].type.load(), EqBandType::lowShelf);
    EXPECT_FLOAT_EQ (palette.bandQ (1), 1.2f);
    palette.set (P::lowFreq, 100.0f);
    EXPECT_FLOAT_EQ (palette.bandQ (1), 1.0f);
    palette.set (P::lowType, 1.0f);
    EXPECT_EQ (palette.node().getEqualizer().bands[1].type.load(), EqBandType::peak);
    EXPECT_FLOAT_EQ (palette.bandQ (1), PaletteNode::bellQ (0.0f, palette.unit->getParameterValue (P::lowFreq)));

    palette.set (P::highType, 1.0f);
    EXPECT_EQ (palette.node().getEqualizer().bands[4].type.load(), EqBandType::peak);
    palette.set (P::highType, 0.0f);
    EXPECT_EQ (palette.node().getEqualizer().bands[4].type.load(), EqBandType::highShelf);
    EXPECT_FLOAT_EQ (palette.bandQ (4), 1.0f);

    // A prepare brings bands 1 to 4 back to 1.7.
    palette.processor.prepareToPlay (48000.0, 512);
    for (int band = 1; band <= 4; ++band)
        EXPECT_FLOAT_EQ (palette.bandQ (band), 1.7f) << band;
}

TEST (PaletteNode, ResponsesOfBandsAndCuts)
{
    // Each case: the unit's response at a probe frequency, against the band's
    // own value there plus what the two cuts contribute at their settings.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> settings;
        double probe, bandDb, tolerance;
    };
    const std::vector<Case> cases = {
        {"flat by default", {}, 1000.0, 0.0, 0.01},
        {"low-mid bell", {{P::lowMidGain, 12.0f}}, 220.0, 12.0, 0.01},
        {"high-mid bell", {{P::highMidFreq, 2500.0f}, {P::highMidGain, -9.0f}}, 2500.0, -9.0, 0.01},
        {"low bell", {{P::lowType, 1.0f}, {P::lowFreq, 300.0f}, {P::lowGain, 6.0f}}, 300.0, 6.0, 0.01},
        {"low shelf midpoint", {{P::lowFreq, 1000.0f}, {P::lowGain, 12.0f}}, 1000.0, 6.0, 0.01},
        {"low shelf plateau", {{P::lowFreq, 1000.0f}, {P::lowGain, 12.0f}}, 100.0, 12.0, 0.2},
        {"high shelf midpoint", {{P::highFreq, 2000.0f}, {P::highGain, -12.0f}}, 2000.0, -6.0, 0.01},
        {"high bell", {{P::highType, 1.0f}, {P::highFreq, 8000.0f}, {P::highGain, 16.0f}}, 8000.0, 16.0, 0.01},
        {"low cut corner", {{P::lcfFreq, 100.0f}}, 100.0, 0.0, 0.01},
        {"low cut octave below", {{P::lcfFreq, 100.0f}}, 50.0, 0.0, 0.05},
        {"high cut corner", {{P::hcfFreq, 5000.0f}}, 5000.0, 0.0, 0.01},
        {"high cut octave above", {{P::hcfFreq, 5000.0f}}, 10000.0, 0.0, 0.05},
        {"makeup", {{P::makeup, -16.0f}}, 1000.0, toDb (0.15848932), 0.01},
    };

    for (const auto& c : cases)
    {
        Palette palette (48000.0, responseLength);
        for (const auto& [parameter, value] : c.settings)
            palette.set (parameter, value);
        const auto h = palette.impulseResponse (responseLength, smallImpulse);
        const float lowCut = palette.unit->getParameterValue (P::lcfFreq), highCut = palette.unit->getParameterValue (P::hcfFreq);
        EXPECT_NEAR (responseDb (h, c.probe, palette.rate, smallImpulse), c.bandDb + cutsDb (c.probe, lowCut, highCut, 48000.0),
                     c.tolerance)
            << c.what;
    }

    // The cuts themselves: 0.707 x 0.707 x 2.05 at the corner, about 35 dB down an octave off.
    EXPECT_NEAR (cutsDb (100.0, 100.0f, 20000.0f, 48000.0), toDb (0.707 * 0.707 * 2.05), 0.01);
    EXPECT_NEAR (cutsDb (50.0, 100.0f, 20000.0f, 48000.0), -34.6, 0.1);
    EXPECT_LT (cutsDb (10000.0, 20.0f, 5000.0f, 48000.0), -34.0);
}

TEST (PaletteNode, SoftClipAndMakeupAtTheOutput)
{
    Palette palette;
    juce::AudioBuffer<float> b (2, 512), side (2, 512);
    juce::MidiBuffer midi;

    // 1 kHz is untouched by the flat bands; the shaper maps 1 to 0.7 and -2 to -1.2.
    for (auto [amplitude, expectedPeak] : {std::pair {1.0f, 0.7f}, std::pair {2.0f, 1.2f}})
    {
        for (int k = 0; k < 8; ++k)
        {
            fillSine (b, 1000.0, 48000.0, amplitude, k * 512);
            palette.unit->process (b, side, midi);
        }
        EXPECT_NEAR (b.getMagnitude (0, 0, 512), expectedPeak, 5.0e-3f);
    }

    // The stored makeup plays after a new prepare too.
    palette.set (P::makeup, 16.0f);
    palette.processor.prepareToPlay (48000.0, responseLength);
    palette.block = responseLength;
    const auto h = palette.impulseResponse (responseLength, smallImpulse);
    EXPECT_NEAR (responseDb (h, 1000.0, 48000.0, smallImpulse), toDb (6.3095737), 0.01);
}

TEST (PaletteNode, LevelsAndBypass)
{
    Palette palette;
    juce::AudioBuffer<float> b (2, 480), side (2, 480);
    juce::MidiBuffer midi;

    // Whole periods of 1 kHz: RMS = amplitude x 0.7 (shaper at 1) / sqrt 2 ... measured on the output.
    for (int k = 0; k < 4; ++k)
    {
        fillSine (b, 1000.0, 48000.0, 0.01f, k * 480);
        b.applyGain (1, 0, 480, 0.5f);
        palette.unit->process (b, side, midi);
    }
    EXPECT_FLOAT_EQ (palette.node().getLevel (0), rms (b.getReadPointer (0), 480));
    EXPECT_FLOAT_EQ (palette.node().getLevel (1), rms (b.getReadPointer (1), 480));
    EXPECT_NEAR (palette.node().getLevel (0), 0.01f / std::sqrt (2.0f), 1.0e-4f);
    EXPECT_NEAR (palette.node().getLevel (1), 0.005f / std::sqrt (2.0f), 1.0e-4f);

    // Mono: both levels from channel 0.
    juce::AudioBuffer<float> mono (1, 480);
    fillSine (mono, 1000.0, 48000.0, 0.02f);
    palette.unit->process (mono, side, midi);
    EXPECT_FLOAT_EQ (palette.node().getLevel (1), palette.node().getLevel (0));

    // An empty block gives 0, not a NaN.
    juce::AudioBuffer<float> empty (2, 0);
    palette.unit->process (empty, side, midi);
    EXPECT_EQ (palette.node().getLevel (0), 0.0f);

    // Bypass: bit-identical output and both levels 0.
    palette.set (P::bypass, 1.0f);
    fillSine (b, 1000.0, 48000.0, 1.5f);
    juce::AudioBuffer<float> copy (b);
    palette.unit->process (b, side, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (b.getSample (ch, i), copy.getSample (ch, i));
    EXPECT_EQ (palette.node().getLevel (0), 0.0f);
    EXPECT_EQ (palette.node().getLevel (1), 0.0f);
}

// Every band's running filters give their double-precision design's response
// within 0.1 dB, across each band's frequency and gain range and both types,
// from 10 Hz to near Nyquist, at low and high rates (where low cut-offs put
// the poles closest to z = 1). Gains far below the pass band (deeper than
// -60 dB in the cuts' stop bands) are left out: only their depth matters.
TEST (PaletteNode, BandsMatchTheirDoublePrecisionDesign)
{
    struct BandCase
    {
        int band;
        P frequency;
        float low, high;
        int gainParameter; // -1: no gain
        int typeParameter; // -1: one type
    };
    const BandCase cases[] = {
        {0, P::lcfFreq, 12.0f, 360.0f, -1, -1},
        {1, P::lowFreq, 20.0f, 1200.0f, P::lowGain, P::lowType},
        {2, P::lowMidFreq, 30.0f, 5200.0f, P::lowMidGain, -1},
        {3, P::highMidFreq, 120.0f, 12000.0f, P::highMidGain, -1},
        {4, P::highFreq, 800.0f, 20000.0f, P::highGain, P::highType},
        {5, P::hcfFreq, 3000.0f, 22000.0f, -1, -1},
    };
    constexpr int frequencySteps = 8;

    for (double rate : {44100.0, 96000.0, 192000.0})
    {
        Palette palette (rate, 64);
        const auto& eq = palette.node().getEqualizer();
        double worst = 0.0;
        for (const auto& c : cases)
            for (float type : {0.0f, 1.0f})
            {
                if (c.typeParameter < 0 && type > 0.0f)
                    continue;
                if (c.typeParameter >= 0)
                    palette.set (c.typeParameter, type);
                for (float gain : {-16.0f, -9.0f, -3.0f, 0.0f, 3.0f, 9.0f, 16.0f})
                {
                    if (c.gainParameter < 0 && gain != 0.0f)
                        continue;
                    if (c.gainParameter >= 0)
                        palette.set (c.gainParameter, gain);
                    for (int step = 0; step <= frequencySteps; ++step)
                    {
                        const float f = c.low * std::pow (c.high / c.low, (float) step / frequencySteps);
                        palette.set (c.frequency, f);
                        for (double probe = 10.0; probe < rate * 0.49; probe *= 1.12)
                        {
                            const double designed = designedMagnitude (eq.bands[(size_t) c.band], probe, rate);
                            if (toDb (designed) < -60.0)
                                continue;
                            double running = 1.0;
                            for (int stage = 0; stage < BandEqualizer::numStages; ++stage)
                                running *= stageMagnitude (eq.getStageFilter (c.band, stage), probe, rate);
                            const double error = std::abs (toDb (running) - toDb (designed));
                            worst = juce::jmax (worst, error);
                            ASSERT_LT (error, 0.1) << rate << " Hz rate, band " << c.band << ", type " << type << ", " << f
                                                   << " Hz, " << gain << " dB, at " << probe << " Hz";
                        }
                    }
                }
            }
        RecordProperty ("worstDb" + std::to_string ((int) rate), std::to_string (worst));
    }
}

TEST (PaletteNode, StableAtEverySupportedRate)
{
    for (double rate : {22050.0, 32000.0, 44100.0, 96000.0, 192000.0})
    {
        Palette palette (rate, 1024);
        palette.set (P::hcfFreq, 22000.0f);
        palette.set (P::highFreq, 20000.0f);
        palette.set (P::highGain, 16.0f);
        palette.set (P::highMidFreq, 12000.0f);
        palette.set (P::highMidGain, 16.0f);
        const auto h = palette.impulseResponse ((int) rate * 2, 0.01);
        // The response has died away after two seconds.
        float tail = 0.0f;
        for (size_t i = h.size() - 1024; i < h.size(); ++i)
            tail = juce::jmax (tail, std::abs (h[i]));
        EXPECT_LT (tail, 1.0e-6f) << rate;
    }
}

TEST (PaletteNode, AutomationOnTheAudioThreadAllocatesNothing)
{
    Palette palette;
    juce::AudioBuffer<float> b (2, 512), side (2, 512);
    juce::MidiBuffer midi;
    fillSine (b, 440.0, 48000.0, 0.5f);
    palette.unit->process (b, side, midi);

    for (int parameter = 0; parameter < P::numParameters; ++parameter)
    {
        if (parameter == P::bypass)
            continue;
        const auto child = palette.unit->getStateForSaving().getChildWithName ("params").getChild (parameter);
        const float min = (float) (double) child["p_min"], max = (float) (double) child["p_max"];
        for (float share : {0.2f, 0.9f})
            palette.expectRealtimeAutomation (parameter, min + share * (max - min),
                                              [&] { palette.unit->process (b, side, midi); });
    }
}

namespace
{
// Seconds of audio each fast-automation run lasts; PLEXION_SOAK_SECONDS makes
// it longer (a soak run).
double soakSeconds (double standard)
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_SOAK_SECONDS", {});
    return text.isNotEmpty() ? text.getDoubleValue() : standard;
}
} // namespace

TEST (PaletteNode, StaysFiniteUnderAutomationEveryFewSamples)
{
    // Host automation of the band frequencies (and gains) every 1 to 4
    // samples, on loud noise: every held setting is stable, and so must be
    // the filters while their settings move, at any block size.
    struct Case
    {
        double rate;
        int blockSize;
        bool cutsOnly; // the two cuts alone: their high-Q sections move fastest
    };
    const Case cases[] = {{22050.0, 1, false}, {22050.0, 4, false}, {22050.0, 64, false}, {44100.0, 1, false},
                          {44100.0, 1, true},  {48000.0, 1, false}, {48000.0, 1, true}};
    const std::vector<int> every {P::lcfFreq,  P::lowFreq, P::lowMidFreq, P::highMidFreq,
                                  P::highFreq, P::hcfFreq, P::lowGain,    P::highGain};
    const std::vector<int> cuts {P::lcfFreq, P::hcfFreq};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.blockSize) + (c.cutsOnly ? ", cuts" : ""));
        Palette palette (c.rate, c.blockSize);
        palette.set (P::lowType, 1.0f);
        palette.set (P::highType, 1.0f);
        juce::Random random (11);
        juce::AudioBuffer<float> b (2, c.blockSize), side (2, c.blockSize);
        juce::MidiBuffer midi;
        const auto total = (juce::int64) (soakSeconds (2.0) * c.rate);
        int untilChange = 0;
        float largest = 0.0f;
        for (juce::int64 done = 0; done < total; done += c.blockSize)
        {
            for (int i = 0; i < c.blockSize; ++i, --untilChange)
            {
                if (untilChange <= 0)
                {
                    const auto& moved = c.cutsOnly ? cuts : every;
                    const int parameter = moved[(size_t) random.nextInt ((int) moved.size())];
                    palette.unit->parameterValueChanged (palette.hostIndexOf (parameter), random.nextFloat());
                    untilChange = 1 + random.nextInt (4);
                }
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            }
            palette.unit->process (b, side, midi);
            largest = juce::jmax (largest, b.getMagnitude (0, c.blockSize));
            ASSERT_TRUE (std::isfinite (largest)) << "after " << done << " samples";
        }
        // The output shaper keeps a stable filter's output within reach of
        // the input times the largest band gains.
        EXPECT_LT (largest, 100.0f);
    }
}
