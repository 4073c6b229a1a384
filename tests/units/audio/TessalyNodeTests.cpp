/*
 * Checks the Tessaly delay unit, driving it either standalone (stored values written, then
 * prepared, then fed blocks through `run`) or placed in a `PlexionAudioProcessor` whose parameters
 * and play head the test controls. The checks cover the default state, the delay length in
 * samples, the linear glide of the read heads, feedback decay, the three modulation jacks,
 * non-finite jack input, bypass, mono buffers and transport stops. They also compare the unit
 * sample for sample against a plain per-sample reimplementation, and check that a non-finite
 * output makes the unit forget its past. `makeUnit` writes stored values before `prepare`, so the
 * lines start at the chosen delay instead of gliding to it.
 */
#include <gtest/gtest.h>

#include "ForgottenPast.h"
#include "UnitTestSupport.h"
#include "units/audio/TessalyNode.h"

#include <cmath>

using namespace StateKeys;

namespace
{
// Modulation sources are as long as the longest block a unit is handed.
constexpr int sourceLength = 8192;

// Runs a mono signal through the unit (both channels carry it) in blocks;
// returns channel 0.
std::vector<float> run (NodeBase& unit, const std::vector<float>& input, int blockSize = 256)
{
    // `runInBlocks` returns one vector per channel; both channels get the same input, so channel 0
    // stands for either.
    return runInBlocks (unit, {input, input}, blockSize)[0];
}

// Seed 3 makes every burst with the same arguments identical, which the paired-unit comparisons
// rely on; samples from `burst` up to `length` stay 0.
std::vector<float> noiseBurst (size_t length, int burst, float amplitude = 0.2f)
{
    std::vector<float> x (length, 0.0f);
    juce::Random random (3);
    for (int i = 0; i < burst; ++i)
        x[(size_t) i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

// Fields follow the parameter indices 0 to 4 that `makeUnit` writes in order; the float casts
// match the unit's float defaults exactly, e.g. 0.05f, not 0.05.
struct Settings
{
    double delay = (double) 0.4f, feedback = (double) 0.05f, mix = (double) 0.15f, focus = (double) 0.2f, gain = 1.0;
};

// Values are stored before `prepare`, so the lines are placed at `s.delay` from the first sample;
// bypass (index 5) is left at its default.
std::unique_ptr<TessalyNode> makeUnit (double rate, const Settings& s, int blockSize = 256, int channels = 2)
{
    auto unit = std::make_unique<TessalyNode> (nullptr, juce::ValueTree());
    const double values[] = {s.delay, s.feedback, s.mix, s.focus, s.gain};
    for (int i = 0; i < 5; ++i)
        setStoredValue (*unit, i, values[i]);
    unit->prepare (rate, blockSize, channels);
    return unit;
}
} // namespace

TEST (Tessaly, DefaultState)
{
    TessalyNode unit (nullptr, {});
    EXPECT_EQ (unit.getName(), "Tessaly");
    EXPECT_FALSE (unit.isPlaceholder());
    const auto tree = unit.getState();
    EXPECT_EQ (tree.getType().toString(), "Tessaly");
    // A unit built without a processor reads -1 in its slot key.
    EXPECT_EQ ((int) tree[nodeSlot], -1);

    struct Row
    {
        const char* name;
        double min, max, def, skewFactor, skewMag;
    };
    // Rows are in parameter-index order; only "delay" and "focus" carry a skew, the others keep
    // factor 0 and magnitude 1.
    const Row rows[] = {
        {"delay", (double) 0.0005f, 1.5, 0.4000000059604645, (double) 0.8f, (double) 0.1f},
        {"feedback", 0.0, (double) 0.99f, (double) 0.05f, 0.0, 1.0},
        {"mix", 0.0, 1.0, (double) 0.15f, 0.0, 1.0},
        {"focus", 0.0, 1.0, (double) 0.2f, 0.5, 0.5},
        {"gain", (double) 0.4f, 1.0, 1.0, 0.0, 1.0},
        {"bypass", 0.0, 1.0, 0.0, 0.0, 1.0},
    };
    const auto paramsTree = tree.getChildWithName (params);
    const auto ioTree = tree.getChildWithName (io);
    ASSERT_EQ (paramsTree.getNumChildren(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto p = paramsTree.getChild (i);
        EXPECT_EQ (p.getType().toString(), rows[i].name);
        EXPECT_EQ ((int) p[pId], -1);
        EXPECT_TRUE (p[pMin].isDouble() && p[pMax].isDouble() && p[pValue].isDouble());
        EXPECT_EQ ((double) p[pMin], rows[i].min) << rows[i].name;
        EXPECT_EQ ((double) p[pMax], rows[i].max) << rows[i].name;
        EXPECT_EQ ((double) p[pDefault], rows[i].def) << rows[i].name;
        EXPECT_EQ ((double) p[pValue], rows[i].def) << rows[i].name;
        EXPECT_EQ ((double) p[pSkewFactor], rows[i].skewFactor) << rows[i].name;
        EXPECT_EQ ((double) p[pSkewMag], rows[i].skewMag) << rows[i].name;
        const auto jack = ioTree.getChildWithName (rows[i].name);
        // Only parameters with a jack of the same name carry that jack's id; the rest hold an
        // empty mod id.
        EXPECT_EQ (p[pModId].toString(), jack.isValid() ? jack[iId].toString() : juce::String()) << rows[i].name;
    }
    ASSERT_EQ (ioTree.getNumChildren(), 3);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE ((bool) ioTree.getChild (k)[iIsInput]);
        EXPECT_FALSE ((bool) ioTree.getChild (k)[iIsAudio]);
    }
}

// Expected values follow the rate: the buffer holds 3 s (48000 gives 144000), the glide lasts rate
// × 0.3f (48000 × 0.3f gives 14400.0009765625), and the distance is delay × rate (0.4 × 48000
// gives 19200).
TEST (Tessaly, DelayLengthInSamples)
{
    struct Case
    {
        double rate, delay;
        int bufferSize;
        float samples, glide;
    };
    const Case cases[] = {
        {48000.0, (double) 0.4f, 144000, 19200.0f, 14400.0009765625f},
        {44100.0, (double) 0.4f, 132300, 17640.0f, 13230.0009765625f},
        {22050.0, 1.5, 66150, 33075.0f, 6615.0004882812f},
        {96000.0, (double) 0.0005f, 288000, 48.0f, 28800.001953125f},
        {192000.0, 1.0, 576000, 192000.0f, 57600.00390625f},
        {44100.0, (double) 0.0005f, 132300, 22.05f, 13230.0009765625f},
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.delay = c.delay;
        auto unit = makeUnit (c.rate, s);
        EXPECT_EQ (unit->getBufferSize(), c.bufferSize);
        EXPECT_FLOAT_EQ (unit->getGlideLength(), c.glide);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (unit->getDelayLine (ch)->size, c.bufferSize);
            EXPECT_NEAR (unit->getDelayLine (ch)->getDistance(), c.samples, 0.02f) << c.rate << " " << c.delay;
        }
        // The feedback low-pass has its corner at 8 kHz: a step response that
        // reaches 1 - 1/e after 1 / (2 pi 8000) s, and then 1.
        for (int ch = 0; ch < 2; ++ch)
        {
            // `auto` copies the filter, so ticking it here leaves the unit's own feedback filter
            // untouched.
            auto filter = unit->getFeedbackFilter (ch);
            filter.state = 0.0f;
            const auto step = [&filter] { return filter.tick (1.0f); };
            // Rise time in samples of a one-pole at 8 kHz: 48000 / (2π × 8000) ≈ 0.955 samples.
            const double expected = c.rate / (juce::MathConstants<double>::twoPi * 8000.0);
            EXPECT_NEAR (stepRiseTime (step), expected, 1.0e-3 * expected) << c.rate << " channel " << ch;
            for (int n = 0; n < 100; ++n)
                step();
            EXPECT_NEAR (filter.state, 1.0f, 1.0e-6f);
        }

        // End to end: with mix 1 and no feedback the output is the mix-0
        // output of the one-pole-filtered input, moved by the delay.
        const int d = (int) std::lround (c.samples);
        // Delays that are not whole samples, such as 0.0005 s at 44100 (22.05 samples), are
        // skipped because the output would not be an exact shift of the input.
        if (std::abs ((float) d - c.samples) > 0.01f)
            continue;
        // 300 samples of noise followed by silence, long enough that the shifted burst lies within
        // the compared 600 samples.
        const auto x = noiseBurst ((size_t) d + 600, 300);
        auto filtered = x;
        OnePole lp;
        lp.setCutoff ((int) c.rate, 8000.0f);
        for (auto& v : filtered)
            v = lp.tick (v);

        s.mix = 1.0;
        s.feedback = 0.0;
        auto wet = makeUnit (c.rate, s);
        s.mix = 0.0;
        auto dry = makeUnit (c.rate, s);
        const auto y = run (*wet, x);
        const auto reference = run (*dry, filtered);
        // Both units pass their output through the same post-processing, so the wet output at n +
        // d must equal the dry unit's output for the pre-filtered input at n.
        for (int n = 0; n < 600; ++n)
            ASSERT_NEAR (y[(size_t) (n + d)], reference[(size_t) n], 1.0e-6f) << c.rate << " " << c.delay << " at " << n;
        // Before the first echo arrives, the wet-only output is exactly silent.
        for (int n = 0; n < d; ++n)
            ASSERT_EQ (y[(size_t) n], 0.0f);
    }
}

TEST (Tessaly, DelayChangesGlideOverAThirdOfASecond)
{
    struct Case
    {
        double rate;
        float from, to;
    };
    const Case cases[] = {
        {48000.0, 0.4f, 1.0f}, // just under two samples per sample: the read head runs backwards
        {48000.0, 0.4f, 1.5f}, // 3.67 samples per sample
        {44100.0, 1.5f, 0.0005f}, // -5 samples per sample
        {96000.0, 0.4f, 0.3f},     {22050.0, 0.01f, 1.2f},   {192000.0, 0.4f, 1.0f},
        {192000.0, 1.5f, 1.4999f}, // far from 0, the heads still move in exact steps
        {48000.0, 0.4f, 0.401f},   {22050.0, 0.4f, 0.3999f}, {44100.0, 1.2f, 1.2003f}, // small changes
    };
    for (const auto& c : cases)
    {
        TempDataFolder data;
        PlexionAudioProcessor p;
        p.prepareToPlay (c.rate, 64);
        auto* unit = dynamic_cast<TessalyNode*> (placeUnit (p, "Tessaly", 0));
        ASSERT_NE (unit, nullptr);
        setUnitParameter (*unit, TessalyNode::delay, c.from);
        p.prepareToPlay (c.rate, 64); // lines placed at the start value
        setUnitParameter (*unit, TessalyNode::delay, c.to);

        // The target is read back from the unit, so any rounding of the stored value is part of
        // the expected distance.
        const float target = unit->getParameterValue (TessalyNode::delay) * (float) c.rate;
        const float glide = unit->getGlideLength();
        juce::AudioBuffer<float> one (2, 1), side (0, 0);
        juce::MidiBuffer midi;
        one.clear();
        // A single one-sample block is enough to start the glide and set the line's speed.
        unit->process (one, side, midi);
        const auto speed = (float) unit->getDelayLine (0)->speed;
        // Speed is the distance to cover over the glide length, e.g. (48000 − 19200) / 14400.001 ≈
        // 1.9999999 for 0.4 s to 1.0 s at 48 kHz.
        EXPECT_NEAR (speed, (target - c.from * (float) c.rate) / glide, 1.0e-4f);
        if (c.rate == 48000.0 && c.to == 1.0f)
        {
            EXPECT_NEAR (speed, 1.9999999f, 1.0e-5f);
        }

        int samples = 1;
        // Capped at 4 s of samples, so a glide that never stops fails instead of hanging.
        while (unit->getDelayLine (0)->speed != 0.0f && samples < 4 * (int) c.rate)
        {
            one.clear();
            unit->process (one, side, midi);
            ++samples;
        }
        // A linear glide stops after about one glide length of samples, whatever the distance
        // covered.
        EXPECT_NEAR ((float) samples, glide, 0.02f * glide) << c.from << " -> " << c.to << " at " << c.rate;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (std::abs (unit->getDelayLine (ch)->getDistance() - target), 1.0f) << c.from << " -> " << c.to;
    }
}

TEST (Tessaly, FeedbackRepeatsFallByTheFeedbackFactor)
{
    // A 200 Hz burst passes the 8 kHz one-pole almost unchanged (0.99969), so
    // each repeat is the one before times the feedback.
    constexpr double rate = 48000.0;
    // 4800 samples is the 0.1 s delay at 48 kHz, so window k of the output holds exactly the k-th
    // echo.
    constexpr int d = 4800;
    for (const float fb : {0.25f, 0.5f, 0.9f, 0.99f})
    {
        Settings s;
        s.delay = 0.1;
        s.feedback = fb;
        s.mix = 1.0;
        s.focus = 0.0;
        auto unit = makeUnit (rate, s);

        std::vector<float> x (6 * d, 0.0f);
        // A 20 ms, 200 Hz sine under a Hann window; it ends well inside the first window, so
        // echoes never overlap.
        for (int i = 0; i < 960; ++i)
            x[(size_t) i] = 0.05f * (float) std::sin (2.0 * 3.141592653589793 * 200.0 * i / rate) *
                            (float) (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / 960.0));
        const auto y = run (*unit, x);

        double previous = 0.0;
        // With mix 1 the first window is silent; echo 1 has no feedback applied yet, so ratios
        // start from echo 2.
        for (int k = 1; k <= 5; ++k)
        {
            double e = 0.0;
            for (int n = k * d; n < (k + 1) * d; ++n)
                e += (double) y[(size_t) n] * y[(size_t) n];
            const double rms = std::sqrt (e / d);
            if (k > 1)
            {
                EXPECT_NEAR (rms / previous, fb * 0.99969, 0.01 * fb) << "feedback " << fb << " repeat " << k;
            }
            previous = rms;
        }
    }
}

TEST (Tessaly, JacksModulateLikeStoredValues)
{
    constexpr double rate = 48000.0;
    // jack, modulation, stored base, value the jack stands for
    struct Case
    {
        int jack;
        float m;
        double base, equivalent;
    };
    // The cases move the base by m times half the parameter's maximum and clamp: 0.05 + 0.495 for
    // feedback, 0.9 clamped to 0.99, 0.3 − 0.495 clamped to 0, 0.5 − 0.2 × 0.5 = 0.4 for mix.
    const Case cases[] = {
        {1, 1.0f, (double) 0.05f, (double) (0.05f + 0.495f)},
        {1, 1.0f, 0.9, (double) 0.99f},
        {1, -1.0f, 0.3, 0.0},
        {2, 1.0f, (double) 0.15f, (double) (0.15f + 0.5f)},
        {2, 1.0f, 0.8, 1.0},
        {2, -0.2f, 0.5, 0.4},
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.delay = 0.01;
        (c.jack == 1 ? s.feedback : s.mix) = c.base;
        // Feedback is heard only through the wet path, so mix is set to 1 for the feedback cases.
        if (c.jack == 1)
            s.mix = 1.0;
        auto modulated = makeUnit (rate, s);
        FakeOutputJack source (sourceLength, c.m);
        modulated->setInputJack (c.jack, &source.record);

        (c.jack == 1 ? s.feedback : s.mix) = c.equivalent;
        auto plain = makeUnit (rate, s);

        // With 0.01 s delay (480 samples) the 6000-sample run holds many echoes, so any difference
        // in feedback or mix shows up.
        const auto x = noiseBurst (6000, 400);
        const auto a = run (*modulated, x), b = run (*plain, x);
        for (size_t n = 0; n < a.size(); ++n)
            ASSERT_NEAR (a[n], b[n], 1.0e-5f) << "jack " << c.jack << " m " << c.m << " at " << n;
    }

    // The delay jack steers the glide to the clamped target; re-aimed every
    // 16 samples, it closes in exponentially (time constant 0.3 s) and stops
    // within a sample of it.
    struct DelayCase
    {
        float m, base, seconds;
    };
    // Targets are clamped: 1.0 + 0.75 stops at 1.5, 0.4 − 0.75 stops at 0.0005, and 0.1 + 0.4 ×
    // 0.75 lands on 0.4.
    for (const auto& c : {DelayCase {1.0f, 1.0f, 1.5f}, DelayCase {-1.0f, 0.4f, 0.0005f}, DelayCase {0.4f, 0.1f, 0.4f}})
    {
        Settings s;
        s.delay = c.base;
        auto unit = makeUnit (rate, s);
        FakeOutputJack source (sourceLength, c.m);
        unit->setInputJack (0, &source.record);
        // Five seconds is about 16 time constants of 0.3 s, enough for the exponential approach to
        // settle and stop.
        run (*unit, std::vector<float> ((size_t) rate * 5, 0.0f));
        EXPECT_LT (std::abs (unit->getDelayLine (0)->getDistance() - c.seconds * (float) rate), 1.0f) << c.m << " " << c.base;
    }
}

// With the "delay" jack unpatched, the delay glides back to the knob's value
// over 0.3 s and lands on it.
TEST (Tessaly, UnpatchedDelayJackGlidesBackToTheKnob)
{
    for (const double rate : {22050.0, 48000.0, 192000.0})
    {
        Settings s;
        s.delay = 0.4;
        auto unit = makeUnit (rate, s, 64);
        FakeOutputJack source (sourceLength, 0.5f);
        unit->setInputJack (0, &source.record);
        juce::AudioBuffer<float> one (2, 1), side (0, 0);
        juce::MidiBuffer midi;
        auto step = [&]
        {
            one.clear();
            unit->process (one, side, midi);
        };
        for (int n = 0; n < 6 * (int) rate; ++n)
            step();
        // Jack 0.5 on a 0.4 s knob gives 0.4 + 0.5 × 0.75 = 0.775 s.
        ASSERT_NEAR (unit->getDelayLine (0)->getDistance(), (0.4f + 0.375f) * (float) rate, 1.0);

        // Unpatching starts a linear glide back to the knob that lasts one glide length.
        unit->setInputJack (0, nullptr);
        int samples = 0;
        do
        {
            step();
            ++samples;
        } while (unit->getDelayLine (0)->speed != 0.0 && samples < 4 * (int) rate);
        EXPECT_NEAR (samples, unit->getGlideLength(), 0.02 * unit->getGlideLength()) << rate;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (unit->getDelayLine (ch)->getDistance(), 0.4f * (float) rate, 1.0e-6) << rate;
    }
}

TEST (Tessaly, NonFiniteJacksStayInRange)
{
    constexpr double rate = 44100.0;
    // Every jack receives the same non-finite value, so feedback, mix and delay modulation all see
    // it together.
    for (const float m : {std::nanf (""), INFINITY, -INFINITY})
    {
        auto unit = makeUnit (rate, {});
        FakeOutputJack source (sourceLength, m);
        for (int k = 0; k < 3; ++k)
            unit->setInputJack (k, &source.record);

        const auto y = run (*unit, noiseBurst ((size_t) rate, (int) rate));
        for (const float v : y)
            ASSERT_TRUE (std::isfinite (v)) << m;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& line = *unit->getDelayLine (ch);
            // The read head must stay a finite index inside the buffer, and the distance within
            // the delay range, with one sample of slack.
            EXPECT_TRUE (std::isfinite (line.readPos) && line.readPos >= 0.0f && line.readPos < (float) line.size);
            EXPECT_GE (line.getDistance(), 0.0005f * (float) rate - 1.0f);
            EXPECT_LE (line.getDistance(), 1.5f * (float) rate + 1.0f);
            EXPECT_TRUE (std::isfinite (unit->getFeedbackFilter (ch).state));
        }
    }
    // A NaN modulation yields the range minimum, not the base value.
    EXPECT_EQ (NodeBase::modulatedValue (0.4f, std::nanf (""), 0.0005f, 1.5f, 0.5f), 0.0005f);
}

TEST (Tessaly, BypassAndMonoBuffers)
{
    juce::AudioBuffer<float> side (0, 0);
    juce::MidiBuffer midi;
    const auto x = noiseBurst (512, 512);

    // Bypass engages only above 0.5: 0.5 processes, while 0.51 and 1.0 return the input unchanged.
    for (const double bypass : {0.5, 0.51, 1.0})
    {
        auto unit = makeUnit (48000.0, {});
        setStoredValue (*unit, TessalyNode::bypass, bypass);
        // Prepared again after the stored bypass is written, as `makeUnit` does for the other
        // values.
        unit->prepare (48000.0, 256, 2);
        const auto y = run (*unit, x);
        EXPECT_EQ (y == x, bypass > 0.5) << bypass;
    }

    auto unit = makeUnit (48000.0, {});
    juce::AudioBuffer<float> mono (1, 256);
    for (int i = 0; i < 256; ++i)
        mono.setSample (0, i, x[(size_t) i]);
    unit->process (mono, side, midi);
    EXPECT_EQ (unit->getDelayLine (0)->writePos, 256.0f);
    EXPECT_EQ (unit->getDelayLine (1)->writePos, 0.0f);
    EXPECT_EQ (unit->getFeedbackFilter (1).state, 0.0f);
}

TEST (Tessaly, TransportStopEmptiesTheLines)
{
    TempDataFolder data;
    PlexionAudioProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    auto* unit = dynamic_cast<TessalyNode*> (placeUnit (p, "Tessaly", 0));
    ASSERT_NE (unit, nullptr);

    head.info.setBpm (97.0);
    // Seed 5 on each call gives every block the same content.
    auto block = [&]
    {
        juce::AudioBuffer<float> b (2, 256);
        juce::Random random (5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                b.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
        return b;
    };
    // Whether every sample a read can find is 0 (the lines are emptied
    // gradually, each sample before it is read).
    auto linesEmpty = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& line = *unit->getDelayLine (ch);
            for (int i = 0; i < line.size; ++i)
                if (line.sampleAt (i) != 0.0f)
                    return false;
        }
        return true;
    };

    struct Step
    {
        bool playing, bypassed, passesUnchanged, emptied;
    };
    // Stopping after play passes one block through unchanged and empties the lines; the next
    // stopped block processes again. A bypassed unit passes audio unchanged, and while stopped its
    // lines are still emptied.
    const Step steps[] = {
        {true, false, false, false}, {true, false, false, false}, {false, false, true, true}, {false, false, false, false},
        {true, false, false, false}, {true, true, true, false},   {false, true, true, true},  {false, true, true, true},
    };
    for (const auto& s : steps)
    {
        head.info.setIsPlaying (s.playing);
        setUnitParameter (*unit, TessalyNode::bypass, s.bypassed ? 1.0f : 0.0f);
        auto b = block();
        const auto input = b;
        runBlock (p, b);
        bool same = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                same = same && b.getSample (ch, i) == input.getSample (ch, i);
        EXPECT_EQ (same, s.passesUnchanged) << s.playing << s.bypassed;
        EXPECT_EQ (linesEmpty(), s.emptied) << s.playing << s.bypassed;
        if (s.emptied)
        {
            // Emptying keeps the default 0.4 s distance, 19200 samples at 48 kHz.
            EXPECT_NEAR (unit->getDelayLine (0)->getDistance(), 19200.0f, 0.02f);
        }
    }
    // The unit keeps the tempo it read from the play head.
    EXPECT_FLOAT_EQ (unit->getBpm(), 97.0f);
    p.setPlayHead (nullptr);
}

// The unit against its processing written plainly, sample after sample and
// channel beside channel with per-sample reads and writes of its lines:
// through glides set off by the knob, a patched jack and still heads, the
// samples are the same.
TEST (Tessaly, SamplesMatchThePlainComputation)
{
    // Follows one sample at a time over both channels; `focusStage` runs once per block
    // afterwards, as it is applied to the whole buffer.
    struct Reference
    {
        Reference (double rate, const Settings& s, int blockSize)
            : sampleRate ((float) rate), glideLength ((float) (rate * (double) 0.3f)), settings (s),
              focusStage (20.0f, 80.0f, 6000.0f, 16000.0f, 0.707f, 1.414f)
        {
            focusStage.setFocus ((float) s.focus);
            focusStage.prepare (rate, blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                lines[(size_t) ch] = std::make_unique<PreciseDelayBuffer> ((int) (rate * 3.0));
                lines[(size_t) ch]->placeHeads ((float) lines[(size_t) ch]->size - sampleRate * (float) s.delay);
                filters[(size_t) ch].setCutoff ((int) sampleRate, 8000.0f);
            }
        }

        // A constant speed that covers the remaining distance in exactly one glide length.
        void setDelay (float seconds)
        {
            delay = seconds;
            for (auto& line : lines)
                line->speed = (delay * sampleRate - line->getDistance()) / glideLength;
        }

        void process (juce::AudioBuffer<float>& b, const FakeOutputJack* jack)
        {
            // Without a jack the target stays the knob's distance for the whole block.
            float target = delay * sampleRate;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // With a jack, every 16th sample re-aims the speed at a fraction of the remaining
                // distance, which gives an exponential approach with a 0.3 s time constant.
                if (jack != nullptr && i % 16 == 0)
                {
                    target = NodeBase::modulatedValue (delay, jack->buffer.getSample (0, i), 0.0005f, 1.5f, 0.5f) * sampleRate;
                    for (auto& line : lines)
                        line->speed = (target - line->getDistance()) / glideLength;
                }
                for (int ch = 0; ch < 2; ++ch)
                {
                    auto& line = *lines[(size_t) ch];
                    // The heads stop within one sample of the target while a jack steers, and
                    // exactly on it otherwise.
                    line.stopGlideAt (target, jack != nullptr ? 1.0 : 0.0);
                    const float x = b.getSample (ch, i);
                    // The read comes before the write, so the feedback path carries the sample
                    // that was just read out.
                    const float y = line.read();
                    line.write (filters[(size_t) ch].tick ((float) settings.feedback * y + x));
                    const auto wet = (float) settings.mix;
                    b.setSample (ch, i, (y * wet + (1.0f - wet) * x) * (float) settings.gain);
                }
            }
            focusStage.process (b);
        }

        float sampleRate, glideLength, delay = 0.0f;
        Settings settings;
        FocusStage focusStage;
        std::array<std::unique_ptr<PreciseDelayBuffer>, 2> lines;
        std::array<OnePole, 2> filters;
    };

    constexpr int blockSize = 200;
    for (const double rate : {44100.0, 192000.0})
    {
        Settings s;
        s.delay = (double) 0.01f;
        s.feedback = 0.7;
        s.mix = 0.6;
        s.focus = 0.5;
        PlacedUnit placed (0, rate, blockSize);
        auto& unit = placed.as<TessalyNode>();
        const double values[] = {s.delay, s.feedback, s.mix, s.focus, s.gain};
        for (int i = 0; i < 5; ++i)
            placed.set (i, (float) values[i]);
        unit.prepare (rate, blockSize, 2);
        Reference reference (rate, s, blockSize);
        // The reference starts from the unit's stored delay, so any rounding the unit applies is
        // shared.
        reference.delay = unit.getParameterValue (TessalyNode::delay);

        FakeOutputJack jack (blockSize);
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize), side (0, 0);
        juce::MidiBuffer midi;
        juce::Random random (10);
        // 1.2 s of 200-sample blocks, e.g. 264 blocks at 44100 Hz; block 5 sets off the knob
        // glide.
        const int blocks = (int) (1.2 * rate) / blockSize;
        for (int k = 0; k < blocks; ++k)
        {
            // A glide to a longer delay, then the jack, then still heads.
            if (k == 5)
            {
                placed.set (TessalyNode::delay, 0.02f);
                reference.setDelay (unit.getParameterValue (TessalyNode::delay));
            }
            // The jack steers during the middle third of the run only.
            const bool patched = k >= blocks / 3 && k < 2 * blocks / 3;
            if (patched)
                for (int i = 0; i < blockSize; ++i)
                    jack.set (i, 0.3f * std::sin (0.001f * (float) (k * blockSize + i)));
            unit.setInputJack (TessalyNode::delay, patched ? &jack.record : nullptr);
            // Releasing the jack glides the unit back to the knob, so the reference restarts its
            // own glide at the same block.
            if (k == 2 * blocks / 3) // the jack let go: back to the knob
                reference.setDelay (reference.delay);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    a.setSample (ch, i, random.nextFloat() - 0.5f);
            b.makeCopyOf (a);
            unit.process (a, side, midi);
            reference.process (b, patched ? &jack : nullptr);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << rate << " block " << k << " at " << i;
        }
    }
}

// After a non-finite output the unit forgets everything before it, as if
// both lines were emptied at once, although each is emptied only where and
// when it is read. The past fills the whole lines;
// afterwards a jack at once steers the delay longer and lets go, the knob
// sets the longest delay, the jack steers back and forth, the transport stops
// and starts, and the jack lets go.
// The output equals that of a unit whose past was silent, for longer than the
// lines take to pass.
TEST (Tessaly, ANonFiniteOutputForgetsThePast)
{
    TempDataFolder data;
    FakeOutputJack jack (sourceLength);
    // Returns an action that the scheduler applies to the hosted unit at its time.
    const auto set = [] (int parameter, float value)
    { return [parameter, value] (HostedUnit& u) { setUnitParameter (*u.unit, parameter, value); }; };
    // Fills the jack with a constant and patches it to the delay input, index 0.
    const auto steer = [&jack] (float value)
    {
        return [&jack, value] (HostedUnit& u)
        {
            jack.fill (value);
            u.unit->setInputJack (0, &jack.record);
        };
    };
    const auto playing = [] (bool on) { return [on] (HostedUnit& u) { u.head.info.setIsPlaying (on); }; };

    for (const double rate : {48000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        ForgottenPast past ("Tessaly", rate, 256,
                            [&] (HostedUnit& u)
                            {
                                // A long delay with high feedback and full wet mix keeps the whole
                                // lines filled with past signal.
                                for (const auto& [parameter, value] : {std::pair {TessalyNode::delay, 1.2f},
                                                                       {TessalyNode::feedback, 0.9f},
                                                                       {TessalyNode::mix, 1.0f},
                                                                       {TessalyNode::focus, 0.5f}})
                                    setUnitParameter (*u.unit, parameter, value);
                            });
        // The past lasts 4.5 s; at 3.5 s the knob shortens the delay to 0.05 s.
        past.livePast (4.5, {{3.5, set (TessalyNode::delay, 0.05f)}});

        const auto after = past.liveOn (6.5,
                                        {{0.0, steer (1.0f)},
                                         {0.3, [] (HostedUnit& u) { u.unit->setInputJack (0, nullptr); }},
                                         {0.4, set (TessalyNode::delay, 1.5f)},
                                         {0.6, steer (0.9f)},
                                         {1.0, steer (-1.0f)},
                                         {1.4, steer (0.3f)},
                                         {2.0, playing (false)},
                                         {2.01, playing (true)},
                                         {2.5, [] (HostedUnit& u) { u.unit->setInputJack (0, nullptr); }}},
                                        [] (int ch, int n) { return ForgottenPast::noise (ch, n); });
        // Compares the output after the non-finite sample with that of a unit whose past was
        // silent.
        ForgottenPast::expectForgotten (after);
    }
}
