/*
 * Tests BandEqualizer's coefficient design against JUCE's IIR makers, the cascading of sections by
 * order, magnitudes measured from impulse responses, behaviour before prepare, the output shaper,
 * stability up to Nyquist, allocation and locking during processing, concurrent updates, and how
 * exactly held settings are run. Each band is changed through setBand, which writes the band's
 * public fields and then calls updateBand, while the static designBand returns the three sections
 * a band's settings give. A Section holds b0, b1, b2, a1, a2 with a0 normalised away, the order
 * asSection builds and the reference filter in the last test reads.
 */
#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "dsp/BandEqualizer.h"
#include "dsp/CutoffLimit.h"

#include <thread>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<double>;
using Section = BandEqualizer::Section;

// A JUCE coefficient set as a second-order section (first-order sets padded).
Section asSection (const Coefficients& c)
{
    // JUCE keeps a first-order set as b0, b1, a1, so b2 and a2 are padded with zero to make a
    // second-order section with no second pole or zero.
    const auto* raw = c.getRawCoefficients();
    if (c.getFilterOrder() == 1)
        return {raw[0], raw[1], 0.0, raw[2], 0.0};
    return {raw[0], raw[1], raw[2], raw[3], raw[4]};
}

// Gain is linear, as JUCE's peak and shelf makers take it. Any kind outside the listed ones falls
// to the set (1, 0, 1, 0), a first-order unit filter that asSection pads to the identity section.
Coefficients::Ptr makeWithJuce (EqBandType type, double rate, float f, float q, float gain)
{
    switch (type)
    {
        case EqBandType::highPass:
            return Coefficients::makeHighPass (rate, f, q);
        case EqBandType::firstOrderHighPass:
            return Coefficients::makeFirstOrderHighPass (rate, f);
        case EqBandType::lowShelf:
            return Coefficients::makeLowShelf (rate, f, q, gain);
        case EqBandType::bandPass:
            return Coefficients::makeBandPass (rate, f, q);
        case EqBandType::allPass:
            return Coefficients::makeAllPass (rate, f, q);
        case EqBandType::firstOrderAllPass:
            return Coefficients::makeFirstOrderAllPass (rate, f);
        case EqBandType::notch:
            return Coefficients::makeNotch (rate, f, q);
        case EqBandType::peak:
            return Coefficients::makePeakFilter (rate, f, q, gain);
        case EqBandType::highShelf:
            return Coefficients::makeHighShelf (rate, f, q, gain);
        case EqBandType::firstOrderLowPass:
            return Coefficients::makeFirstOrderLowPass (rate, f);
        case EqBandType::lowPass:
            return Coefficients::makeLowPass (rate, f, q);
        case EqBandType::off:
        default:
            return new Coefficients (1.0, 0.0, 1.0, 0.0);
    }
}

// Unit gain and no feedback: a section that passes its input unchanged.
const Section identity {1.0, 0.0, 0.0, 0.0, 0.0};

// Second-order stability: both poles strictly inside the unit circle.
bool isStable (const Section& s)
{
    // The stability triangle for 1 + a1 z^-1 + a2 z^-2. For a double pole at 0.9 (a1 = -1.8, a2 =
    // 0.81): 0.81 < 1 and 1.8 < 1.81, so stable; with a2 = 0 it reduces to the single real pole's
    // |a1| < 1.
    const double a1 = s[3], a2 = s[4];
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

// The fields are written first and updateBand is called last, so the update sees the complete new
// settings; the index is not checked against the band count.
void setBand (BandEqualizer& eq, int index, EqBandType type, float f, float q, int order, float gain)
{
    auto& band = eq.bands[(size_t) index];
    band.type = type;
    band.frequency = f;
    band.q = q;
    band.order = order;
    band.gain = gain;
    eq.updateBand (index);
}

// Impulse response of a prepared equaliser (small impulse: the shaper is
// linear to 1e-4 there).
constexpr double smallImpulse = 1.0e-4;

// A one-channel buffer with the small impulse at sample 0; responseDb is given the same amplitude
// so that its result is relative to a unit impulse.
std::vector<float> impulseResponse (BandEqualizer& eq, int length)
{
    juce::AudioBuffer<float> b (1, length);
    b.clear();
    b.setSample (0, 0, (float) smallImpulse);
    eq.process (b);
    return {b.getReadPointer (0), b.getReadPointer (0) + length};
}
} // namespace

// Twelve kinds, cast from 0 to 11. At order 2 each design must equal JUCE's maker exactly
// (EXPECT_EQ, not a tolerance) and leave the two later sections as identity. The gains are about
// -16 dB, 0 dB and +16 dB, and 22050 Hz puts 9000 Hz close under Nyquist.
TEST (BandEqualizer, SectionsEqualJuceMakers)
{
    const float frequencies[] = {20.0f, 1000.0f, 9000.0f};
    const float qs[] = {0.5f, 2.05f};
    const float gains[] = {0.15848932f, 1.0f, 6.3095737f};
    const double rates[] = {22050.0, 44100.0, 192000.0};

    for (int t = 0; t <= 11; ++t)
        for (auto rate : rates)
            for (auto f : frequencies)
                for (auto q : qs)
                    for (auto gain : gains)
                    {
                        const auto type = (EqBandType) t;
                        const auto sections = BandEqualizer::designBand (type, f, q, 2, gain, rate);
                        const auto expected = asSection (*makeWithJuce (type, rate, f, q, gain));
                        SCOPED_TRACE (testing::Message() << "type " << t << " rate " << rate << " f " << f << " q " << q);
                        EXPECT_EQ (sections[0], expected);
                        EXPECT_EQ (sections[1], identity);
                        EXPECT_EQ (sections[2], identity);
                    }
}

// Companions use Q 0.707 and the band's own Q goes to the last section, so orders 1 and 2 give one
// section, 3 and 4 two, and 5 and 6 three. Order 1 of a low-pass still gets the second-order
// design.
TEST (BandEqualizer, OrderCascadesCompanionSections)
{
    const double rate = 48000.0;
    const auto butterworth = asSection (*Coefficients::makeLowPass (rate, 5000.0f, 0.707f));
    const auto main = asSection (*Coefficients::makeLowPass (rate, 5000.0f, 2.05f));

    struct Case
    {
        int order;
        Section expected[3];
    };
    const Case cases[] = {
        {1, {main, identity, identity}},    {2, {main, identity, identity}},       {3, {butterworth, main, identity}},
        {4, {butterworth, main, identity}}, {5, {butterworth, butterworth, main}}, {6, {butterworth, butterworth, main}},
    };
    for (const auto& c : cases)
    {
        const auto sections = BandEqualizer::designBand (EqBandType::lowPass, 5000.0f, 2.05f, c.order, 1.0f, rate);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (sections[(size_t) s], c.expected[s]) << "order " << c.order << " stage " << s;
    }

    // Peaks and shelves stay single sections: the companion is flat.
    for (auto type : {EqBandType::peak, EqBandType::lowShelf, EqBandType::highShelf})
    {
        // Section 0 of an order-4 peak or shelf is flat: numerator equal to denominator (b0 = 1,
        // b1 = a1, b2 = a2) gives unit gain at every frequency.
        const auto companion = BandEqualizer::designBand (type, 1000.0f, 1.7f, 4, 4.0f, rate)[0];
        EXPECT_FLOAT_EQ (companion[0], 1.0f);
        EXPECT_FLOAT_EQ (companion[1], companion[3]);
        EXPECT_FLOAT_EQ (companion[2], companion[4]);
    }

    // First-order kinds cascade themselves.
    const auto firstOrder = BandEqualizer::designBand (EqBandType::firstOrderLowPass, 300.0f, 1.0f, 6, 1.0f, rate);
    // All three sections are the same first-order design, so the cascade is the one section
    // repeated.
    EXPECT_EQ (firstOrder[0], firstOrder[2]);
    EXPECT_EQ (firstOrder[1], firstOrder[2]);
}

// The same equaliser is reused with band 3 updated for each order; the cascade of all-passes must
// stay within 0.01 dB of flat at every probed frequency.
TEST (BandEqualizer, AllPassAboveSecondOrderStaysAllPass)
{
    BandEqualizer eq;
    eq.prepare (48000.0f, 4096, 1);
    for (int order : {3, 4, 6})
    {
        setBand (eq, 3, EqBandType::allPass, 1000.0f, 2.0f, order, 1.0f);
        const auto sections = BandEqualizer::designBand (EqBandType::allPass, 1000.0f, 2.0f, order, 1.0f, 48000.0);
        EXPECT_EQ (sections[0], asSection (*Coefficients::makeAllPass (48000.0, 1000.0f, 0.707f)));

        const auto h = impulseResponse (eq, 4096);
        for (double f : {50.0, 1000.0, 5000.0, 15000.0})
            EXPECT_NEAR (responseDb (h, f, 48000.0, smallImpulse), 0.0, 0.01) << "order " << order << " at " << f;
    }
}

TEST (BandEqualizer, BandResponsesAtTheirCentres)
{
    const double rate = 44100.0;
    struct Case
    {
        EqBandType type;
        float frequency, q;
        int order;
        float gainDb;
        double probe, expectedDb, tolerance;
    };
    const Case cases[] = {
        {EqBandType::peak, 200.0f, 1.5f, 4, 9.0f, 200.0, 9.0, 0.01},
        {EqBandType::peak, 3000.0f, 2.5f, 2, -12.0f, 3000.0, -12.0, 0.01},
        {EqBandType::peak, 3000.0f, 2.5f, 2, -12.0f, 300.0, 0.0, 0.1},
        {EqBandType::highShelf, 8000.0f, 0.707f, 2, 6.0f, 8000.0, 3.0, 0.01}, // midpoint
        {EqBandType::highShelf, 2000.0f, 0.707f, 2, 6.0f, 20000.0, 6.0, 0.1},
        {EqBandType::lowShelf, 1000.0f, 1.0f, 4, -10.0f, 1000.0, -5.0, 0.01},
        {EqBandType::lowShelf, 1000.0f, 1.0f, 4, -10.0f, 30.0, -10.0, 0.1},
        {EqBandType::highPass, 100.0f, 2.05f, 6, 0.0f, 100.0, toDb (0.707 * 0.707 * 2.05), 0.01},
        {EqBandType::lowPass, 5000.0f, 0.707f, 2, 0.0f, 5000.0, toDb (0.707), 0.01},
        {EqBandType::notch, 1000.0f, 0.707f, 2, 0.0f, 1000.0, -80.0, 100.0}, // at most -80 dB
    };

    for (const auto& c : cases)
    {
        BandEqualizer eq;
        eq.prepare ((float) rate, 16384, 1);
        setBand (eq, 2, c.type, c.frequency, c.q, c.order, juce::Decibels::decibelsToGain (c.gainDb));
        const auto h = impulseResponse (eq, 16384);
        const auto db = responseDb (h, c.probe, rate, smallImpulse);
        if (c.type == EqBandType::notch)
            EXPECT_LT (db, c.expectedDb);
        else
            EXPECT_NEAR (db, c.expectedDb, c.tolerance) << "type " << (int) c.type << " at " << c.probe;
    }
}

TEST (BandEqualizer, UpdateBeforePrepareWaitsForPrepare)
{
    BandEqualizer eq;
    // A sample rate of 0 marks an equaliser not yet prepared.
    EXPECT_EQ (eq.getSampleRate(), 0.0);
    setBand (eq, 0, EqBandType::lowPass, 1000.0f, 0.707f, 2, 1.0f);

    // Nothing designed yet: the stage still holds its all-zero construction set,
    // and the output gain is 0, so a block comes out silent.
    EXPECT_EQ (eq.getStageSection (0, 0), (Section {0, 0, 0, 0, 0}));
    EXPECT_EQ (eq.getOutputGain(), 0.0f);
    juce::AudioBuffer<float> unprepared (2, 64);
    fillSine (unprepared, 1000.0, 48000.0, 0.5f);
    eq.process (unprepared);
    EXPECT_EQ (unprepared.getMagnitude (0, 64), 0.0f);

    // Preparing designs the setting made before it, so stage 0 of band 0 now equals JUCE's
    // low-pass.
    eq.prepare (48000.0f, 512, 1);
    EXPECT_EQ (eq.getStageSection (0, 0), asSection (*Coefficients::makeLowPass (48000.0, 1000.0f, 0.707f)));

    // A disabled band still filters.
    eq.bands[0].enabled = false;
    const auto h = impulseResponse (eq, 4096);
    // Still about -3 dB at the cut-off, so clearing enabled leaves the band's filtering in place.
    EXPECT_NEAR (responseDb (h, 1000.0, 48000.0, smallImpulse), toDb (0.707), 0.01);
}

TEST (BandEqualizer, OutputGainAndShaper)
{
    // The shaper maps 1 to 0.7, -2 to -1.2 and 10 to about 4.545, and has a slope of 1 near zero,
    // which is why the tests use small signals.
    EXPECT_FLOAT_EQ (softClipShape (1.0f), 0.7f);
    EXPECT_FLOAT_EQ (softClipShape (-2.0f), -1.2f);
    EXPECT_NEAR (softClipShape (10.0f), 4.5454545f, 1.0e-6f);
    EXPECT_NEAR (softClipShape (1.0e-6f) / 1.0e-6f, 1.0f, 1.0e-5f);

    BandEqualizer eq;
    eq.prepare (48000.0f, 64, 2);
    juce::AudioBuffer<float> b (2, 64);
    for (float gain : {1.0f, 0.0f})
    {
        eq.setOutputGain (gain);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 64);
        eq.process (b);
        // A constant 1.0 through the default bands ends at gain * 0.7, which holds only if those
        // bands pass DC at unity and the shaper and output gain together give softClipShape(1)
        // scaled by the gain.
        EXPECT_NEAR (b.getSample (0, 63), gain * 0.7f, 1.0e-6f);
        EXPECT_NEAR (b.getSample (1, 10), gain * 0.7f, 1.0e-6f);
    }
}

TEST (BandEqualizer, EveryDesignStaysStableUpToNyquist)
{
    const double rates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    const float frequencies[] = {12.0f, 360.0f, 5000.0f, 11025.0f, 12000.0f, 20000.0f, 22000.0f};
    const EqBandType types[] = {EqBandType::highPass, EqBandType::lowShelf, EqBandType::peak, EqBandType::highShelf,
                                EqBandType::lowPass};
    const float qs[] = {0.707f, 1.0f, 1.2f, 1.7f, 2.05f, 3.2549f};
    const float gains[] = {0.15848932f, 1.0f, 6.3095737f};

    // Every section of every order-6 design on the grid must be finite and stable; the grid
    // includes cut-offs above Nyquist at 22050, 32000 and 44100 Hz. ASSERT ends the test at the
    // first bad section.
    for (auto rate : rates)
        for (auto f : frequencies)
            for (auto type : types)
                for (auto q : qs)
                    for (auto gain : gains)
                        for (const auto& s : BandEqualizer::designBand (type, f, q, 6, gain, rate))
                        {
                            for (auto c : s)
                                ASSERT_TRUE (std::isfinite (c));
                            ASSERT_TRUE (isStable (s)) << "rate " << rate << " f " << f << " type " << (int) type << " q " << q;
                        }

    // A cut-off at or above Nyquist is designed just below it.
    EXPECT_EQ (BandEqualizer::designBand (EqBandType::lowPass, 22000.0f, 2.05f, 2, 1.0f, 22050.0)[0],
               asSection (*Coefficients::makeLowPass (22050.0, limitCutoffBelowNyquist (22000.0f, 22050.0), 2.05f)));
    // At 22050 Hz a 22000 Hz cut-off is pulled under the 11025 Hz Nyquist, while at 44100 Hz it is
    // already below and stays as given.
    EXPECT_LT (limitCutoffBelowNyquist (22000.0f, 22050.0), 11025.0f);
    EXPECT_EQ (limitCutoffBelowNyquist (22000.0f, 44100.0), 22000.0f);

    // Designs that need a positive cut-off get at least 1 Hz, also for NaN.
    EXPECT_EQ (limitCutoffToAudioBand (22000.0f, 22050.0), limitCutoffBelowNyquist (22000.0f, 22050.0));
    for (const float unusable : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ (limitCutoffToAudioBand (unusable, 48000.0), 1.0f) << unusable;
}

TEST (BandEqualizer, ProcessingAllocatesAndLocksNothing)
{
    BandEqualizer eq;
    eq.prepare (48000.0f, 512, 2);
    juce::AudioBuffer<float> b (2, 512);
    fillSine (b, 440.0, 48000.0, 0.5f);
    // One block before any guard, so the guarded blocks below start from an equaliser that has
    // already run.
    eq.process (b);

    // Updates arriving on the audio thread between blocks, of every kind,
    // including changes between first- and second-order kinds.
    int step = 0;
    for (int t = 0; t <= 11; ++t)
    {
        RealtimeGuard guard;
        // The band index cycles with step and the order with t, so successive guarded updates also
        // switch bands between first- and second-order kinds.
        setBand (eq, step % 8, (EqBandType) t, 100.0f + 300.0f * (float) t, 1.3f, 1 + t % 6, 2.0f);
        eq.setOutputGain (0.5f + 0.1f * (float) t);
        eq.process (b);
        EXPECT_EQ (guard.heapCalls(), 0) << "type " << t;
        EXPECT_EQ (guard.lockCalls(), 0) << "type " << t;
        ++step;
    }
}

// Updates from another thread while blocks run end in exactly the response
// that a fresh equaliser with the final settings has.
TEST (BandEqualizer, ConcurrentUpdatesSettleOnTheLastSettings)
{
    BandEqualizer eq;
    eq.prepare (48000.0f, 256, 1);
    std::atomic<bool> done {false};
    std::atomic<int> blocks {0};

    std::thread writer (
        [&]
        {
            // The writer makes at least 20000 updates and keeps going until the reader has run 500
            // blocks, so updates and blocks overlap for certain. Kinds run from 1 to 11, never 0.
            for (int i = 0; i < 20000 || blocks < 500; ++i)
            {
                const int band = i % 8;
                setBand (eq, band, (EqBandType) (1 + i % 11), 50.0f + (float) (i % 997) * 10.0f, 0.5f + (float) (i % 7) * 0.3f,
                         1 + i % 6, 0.5f + (float) (i % 5) * 0.5f);
            }
            // These final settings are the ones the reference below is built from.
            for (int band = 0; band < 8; ++band)
                setBand (eq, band, EqBandType::peak, 100.0f * (float) (band + 1), 1.0f, 2, 1.0f + 0.25f * (float) band);
            done = true;
        });

    juce::AudioBuffer<float> b (1, 256);
    // Output must stay finite on every block while sections change under it.
    while (!done)
    {
        fillSine (b, 1000.0, 48000.0, 0.1f);
        eq.process (b);
        ++blocks;
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
    }
    writer.join();
    b.clear();
    eq.process (b); // takes the last updates

    BandEqualizer reference;
    for (int band = 0; band < 8; ++band)
        setBand (reference, band, EqBandType::peak, 100.0f * (float) (band + 1), 1.0f, 2, 1.0f + 0.25f * (float) band);
    // The reference is set before prepare, so its sections come from prepare's design of those
    // settings, which must equal what the concurrently updated equaliser settled on.
    reference.prepare (48000.0f, 256, 1);
    for (int band = 0; band < 8; ++band)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (eq.getStageSection (band, s), reference.getStageSection (band, s));
}

// Held settings give the response of the designed sections: the output
// equals those sections run in double precision, to the single-precision
// processing's rounding (below -95 dB of the signal), for every kind, low and
// high cut-offs and orders.
TEST (BandEqualizer, HeldSettingsRunTheDesignedSections)
{
    constexpr double rate = 48000.0;
    constexpr int length = 8192;
    // Seeded noise at 0.01 amplitude keeps the shaper close to linear, and the fixed seed makes
    // the input the same on every run.
    juce::Random random (5);
    std::vector<float> input (length);
    for (auto& v : input)
        v = 0.01f * (random.nextFloat() * 2.0f - 1.0f);

    for (int t = 0; t <= 11; ++t)
        for (float f : {60.0f, 1000.0f, 15000.0f})
            for (int order : {1, 4, 6})
            {
                const auto type = (EqBandType) t;
                SCOPED_TRACE ("type " + juce::String (t) + ", " + juce::String (f) + " Hz, order " + juce::String (order));
                BandEqualizer eq;
                eq.prepare ((float) rate, length, 1);
                // Every band is set off first, so only band 2 shapes the output and the comparison
                // depends on off bands passing the signal unchanged.
                for (int band = 0; band < BandEqualizer::numBands; ++band)
                    setBand (eq, band, EqBandType::off, 1000.0f, 0.707f, 2, 1.0f);
                setBand (eq, 2, type, f, 1.7f, order, 2.5f);

                juce::AudioBuffer<float> b (1, length);
                b.copyFrom (0, 0, input.data(), length);
                eq.process (b);

                std::vector<double> expected (input.begin(), input.end());
                for (const auto& section : BandEqualizer::designBand (type, f, 1.7f, order, 2.5f, rate))
                {
                    // The transposed direct form II recurrence is y = b0 x + s1, s1 = b1 x - a1 y
                    // + s2, s2 = b2 x - a2 y, run in double precision with one pair of states per
                    // section, section after section.
                    double s1 = 0.0, s2 = 0.0; // transposed direct form II
                    for (auto& v : expected)
                    {
                        const double y = section[0] * v + s1;
                        s1 = section[1] * v - section[3] * y + s2;
                        s2 = section[2] * v - section[4] * y;
                        v = y;
                    }
                }
                double error = 0.0, signal = 0.0;
                for (int i = 0; i < length; ++i)
                {
                    // The shaper is applied to the reference too, since the equaliser's output
                    // passes through it.
                    const double e = softClipShape ((float) expected[(size_t) i]);
                    error += (b.getSample (0, i) - e) * (b.getSample (0, i) - e);
                    signal += e * e;
                }
                // Error energy over signal energy in dB; -95 dB means the error is under about
                // 1/56000 of the signal's amplitude, a level that single-precision rounding keeps
                // the error under.
                EXPECT_LT (10.0 * std::log10 (error / signal), -95.0);
            }
}
