#include <gtest/gtest.h>

#include "dsp/DelayBuffer.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
// Runs a glide towards target until it stops (or maxSamples pass), feeding
// silence. Returns the number of samples that ran with a non-zero speed.
int runGlide (DelayBuffer& line, float target, int maxSamples, bool mended = true)
{
    for (int n = 0; n < maxSamples; ++n)
    {
        if (mended)
            line.stopGlideAt (target);
        else if (std::abs (line.getDistance() - target) < 1.0f)
            line.speed = 0.0f;
        if (line.speed == 0.0f)
            return n;
        line.read();
        line.write (0.0f);
    }
    return maxSamples;
}
} // namespace

TEST (DelayBuffer, NewLineIsEmptyAndStill)
{
    DelayBuffer line (100);
    EXPECT_EQ (line.size, 100);
    EXPECT_EQ (line.samples.size(), 100u);
    EXPECT_EQ (line.readPos, 0.0f);
    EXPECT_EQ (line.writePos, 0.0f);
    EXPECT_EQ (line.speed, 0.0f);
    for (int i = 0; i < 250; ++i)
    {
        EXPECT_EQ (line.read(), 0.0f);
        line.write (0.0f);
    }
}

TEST (DelayBuffer, ImpulseComesOutAfterTheDistance)
{
    constexpr int size = 64;
    // A distance of 0 delays by the whole ring.
    for (const int d : {1, 2, 17, 63, 0})
    {
        DelayBuffer line (size);
        line.placeHeads ((float) (size - d));
        EXPECT_FLOAT_EQ (line.getDistance(), (float) d) << d;

        int arrival = -1;
        for (int n = 0; n < 3 * size; ++n)
        {
            if (line.read() == 1.0f && arrival < 0)
                arrival = n;
            line.write (n == 5 ? 1.0f : 0.0f);
        }
        EXPECT_EQ (arrival, 5 + (d == 0 ? size : d)) << d;
    }
}

TEST (DelayBuffer, SpeedMovesTheReadHeadAndInterpolates)
{
    struct Case
    {
        float speed;
        std::vector<float> expected; // reads of a ring holding 0, 10, 20, ...
    };
    const Case cases[] = {
        {0.0f, {0, 10, 20, 30}},
        {-1.0f, {0, 20, 40, 60}},
        {0.5f, {0, 5, 10, 15}},
        {0.75f, {0, 2.5f, 5, 7.5f}},
    };
    for (const auto& c : cases)
    {
        DelayBuffer line (8);
        for (int i = 0; i < 8; ++i)
            line.samples[(size_t) i] = 10.0f * (float) i;
        line.speed = c.speed;
        for (const float e : c.expected)
            EXPECT_FLOAT_EQ (line.read(), e) << c.speed;
    }

    DelayBuffer line (8);
    line.samples[7] = 1.0f;
    line.samples[0] = 3.0f;
    line.readPos = 7.5f;
    EXPECT_FLOAT_EQ (line.read(), 2.0f); // mean of the last and the first sample
}

TEST (DelayBuffer, AdvanceWrapsIntoTheRing)
{
    struct Case
    {
        float start, increment, expected;
    };
    const Case cases[] = {
        {0.0f, -2.5f * 1000.0f, 500.0f},
        {0.0f, 3.0f * 1000.0f + 1.0f, 1.0f},
        {999.5f, 1.0f, 0.5f},
        {0.25f, -0.5f, 999.75f},
        {0.0f, 1000.0f, 0.0f},
        {10.0f, -1.0e9f, 10.0f},
    };
    DelayBuffer line (1000);
    for (const auto& c : cases)
    {
        float p = c.start;
        line.advance (p, c.increment);
        EXPECT_NEAR (p, c.expected, 1.0e-3) << c.start << " + " << c.increment;
        EXPECT_GE (p, 0.0f);
        EXPECT_LT (p, 1000.0f);
    }

    // A non-finite step leaves the head where it was.
    float p = 3.0f;
    line.advance (p, std::nanf (""));
    EXPECT_EQ (p, 3.0f);
    line.advance (p, INFINITY);
    EXPECT_EQ (p, 3.0f);
}

TEST (DelayBuffer, PlaceHeadsAndClear)
{
    DelayBuffer line (50);
    for (int i = 0; i < 37; ++i)
    {
        line.read();
        line.write (1.0f);
    }
    line.speed = 0.3f;
    line.placeHeads (50.0f - 12.0f);
    EXPECT_EQ (line.writePos, 0.0f);
    EXPECT_FLOAT_EQ (line.getDistance(), 12.0f);
    EXPECT_EQ (line.speed, 0.3f); // untouched
    EXPECT_EQ (line.samples[3], 1.0f); // untouched

    line.clear();
    EXPECT_EQ (line.speed, 0.0f);
    EXPECT_EQ (line.readPos, 0.0f);
    EXPECT_EQ (line.writePos, 0.0f);
    for (const float s : line.samples)
        EXPECT_EQ (s, 0.0f);
}

TEST (DelayBuffer, GlidesStopAtTheirTarget)
{
    // start distance, target, speed: slow glides end where the plain window
    // test ends them; fast ones would step over the window and run on.
    struct Case
    {
        float start, target, speed;
    };
    const Case cases[] = {
        {19200.0f, 48000.0f, 28800.0f / 14400.0f}, // just under two samples per sample
        {19200.0f, 48000.0f, 0.7f},
        {48000.0f, 19200.0f, -1.3f},
        {19201.5f, 72000.0f, 52800.0f / 14400.0f}, // 3.67 per sample
        {72002.5f, 24.0f, -71976.0f / 14400.0f},
        {188.0f, 1512.63f, 3.219f},
        {1512.63f, 189.63f, 3.219f}, // forwards around the ring
        {100.0f, 105.5f, 2.4f},
    };
    constexpr int size = 144000;
    int sweptPast = 0;
    for (const auto& c : cases)
    {
        DelayBuffer line (size), plain (size);
        for (auto* l : {&line, &plain})
        {
            l->placeHeads ((float) size - c.start);
            l->speed = c.speed;
        }

        const int steps = runGlide (line, c.target, 4 * size);
        EXPECT_LT (steps, 4 * size) << c.start << " -> " << c.target;
        EXPECT_LT (std::abs (line.getDistance() - c.target), 1.0f) << c.start << " -> " << c.target;

        // Travel time: the distance moves by speed per sample, around the ring
        // (float heads far from 0 make the real rate drift a little).
        float way = c.speed > 0 ? c.target - c.start : c.start - c.target;
        if (way < 0)
            way += (float) size;
        EXPECT_NEAR ((float) steps, way / std::abs (c.speed), 2.0f + 0.01f * way / std::abs (c.speed))
            << c.start << " -> " << c.target;

        // Where the plain window test already stops the glide, nothing changes.
        const int plainSteps = runGlide (plain, c.target, 4 * size, false);
        if (std::abs (c.speed) < 2.0f)
        {
            EXPECT_EQ (plainSteps, steps);
            EXPECT_EQ (plain.getDistance(), line.getDistance());
        }
        else if (plainSteps > steps + 10)
            ++sweptPast;
    }
    EXPECT_GT (sweptPast, 0); // the cases include glides the window test alone misses
}

// The still-head loop gives what reading and writing sample by sample gives:
// the same samples, and heads within a hair of the same places. Feedback
// through the line, fractional distances, distances below one sample and
// wraps of both heads are covered.
TEST (DelayBuffer, StillHeadLoopMatchesSampleBySample)
{
    struct Case
    {
        int size;
        double distance, startWrite;
        int n;
    };
    const Case cases[] = {{100, 19.25, 0.0, 250},
                          {64, 0.5, 10.0, 200},
                          {144000, 19200.0, 143990.0, 500},
                          {576000, 1234.56789, 575000.0, 3000},
                          {7, 6.75, 3.0, 40}};
    auto check = [] (auto& fast, auto& slow, const Case& c)
    {
        for (auto* line : {&fast, &slow})
        {
            line->advance (line->writePos, (decltype (line->writePos)) c.startWrite);
            line->advance (line->readPos, (decltype (line->readPos)) (c.startWrite - c.distance));
        }
        juce::Random random (8);
        std::vector<float> in ((size_t) c.n), outFast, outSlow;
        for (auto& x : in)
            x = random.nextFloat() - 0.5f;
        size_t i = 0;
        fast.readAndWriteStill (c.n,
                                [&] (float y)
                                {
                                    outFast.push_back (y);
                                    return 0.5f * y + in[i++];
                                });
        for (int j = 0; j < c.n; ++j)
        {
            const float y = slow.read();
            outSlow.push_back (y);
            slow.write (0.5f * y + in[(size_t) j]);
        }
        EXPECT_EQ (outFast, outSlow) << c.size << " " << c.distance;
        EXPECT_NEAR ((double) fast.readPos, (double) slow.readPos, 1.0e-9 * c.size) << c.size << " " << c.distance;
        EXPECT_EQ (fast.writePos, slow.writePos) << c.size << " " << c.distance;
    };
    for (const auto& c : cases)
    {
        PreciseDelayBuffer fast (c.size), slow (c.size);
        check (fast, slow, c);
        DelayBuffer fastFloat (c.size), slowFloat (c.size);
        if (c.size < 100000) // a float head that far out holds no fraction worth testing
            check (fastFloat, slowFloat, c);
    }
}

// A line silenced gradually reads, sample for sample, what a line silenced at
// once reads, while every run of reads and writes is announced: still heads
// at any distance (below one sample every read reaches the whole ring),
// heads that glide at a constant speed round the ring, glides towards a
// longer or a shorter delay set off right after the silence, heads placed
// anew (the write head back at 0), and write heads that jump elsewhere more
// often than the clear keeps separate written parts. The gradual line's ring
// holds NaN at the silence, so a single sample read before it was zeroed
// shows; the runs last three rings, long after every sample was written.
TEST (DelayBuffer, GradualSilenceReadsWhatSilenceAtOnceReads)
{
    struct Jump
    {
        int after; // samples after the silence, at a run's start
        double write, read; // moves of the heads (placeHeads when write < 0)
    };
    struct Case
    {
        const char* name;
        int size;
        double distance, speed;
        double target; // where the glide stops (none when < 0)
        bool heads; // clear (heads to 0, then placed) instead of silence
        std::vector<Jump> jumps;
    };
    const Case cases[] = {
        {"still", 1000, 17.25, 0.0, -1.0, false, {}},
        {"still, half a sample", 300, 0.5, 0.0, -1.0, false, {}},
        {"still, one sample", 300, 1.0, 0.0, -1.0, false, {}},
        {"still, whole ring", 300, 0.0, 0.0, -1.0, false, {}},
        {"still, one sample short of the ring", 300, 299.0, 0.0, -1.0, false, {}},
        {"octave down", 2000, 700.0, 0.5, -1.0, false, {}},
        {"octave up", 2000, 700.0, -1.0, -1.0, false, {}},
        {"glide to a longer delay", 4000, 40.0, 3.1, 3400.0, false, {}},
        {"glide to a shorter delay", 4000, 3400.0, -3.1, 40.0, false, {}},
        {"glide round the ring", 4000, 3900.0, 2.5, 100.0, false, {}},
        {"cleared and placed", 1000, 640.5, 0.0, -1.0, true, {}},
        {"cleared, then a glide", 1000, 20.0, 1.5, 900.0, true, {}},
        {"placed anew", 2000, 100.0, 0.5, -1.0, false, {{50, -1.0, 1700.0}, {400, -1.0, 1900.0}, {401, -1.0, 10.0}}},
        {"write head jumps",
         3000,
         200.0,
         0.0,
         -1.0,
         false,
         {{64, 500.0, 500.0},
          {128, 900.0, 900.0},
          {192, 1300.0, 1300.0},
          {256, 1700.0, 1700.0},
          {320, 2100.0, 2100.0},
          {384, -400.0, -400.0}}},
        {"far out in float", 384000, 700.0, -1.0, -1.0, false, {}},
    };

    auto check = [] (auto gradual, const Case& c)
    {
        using Line = decltype (gradual);
        using Position = decltype (gradual.speed);
        Line atOnce (c.size);
        juce::Random random (9);
        auto step = [&] (Line& line, float x)
        {
            if (c.target >= 0.0)
                line.stopGlideAt ((Position) c.target);
            const float y = line.read();
            line.write (x);
            return y;
        };

        // The same history in both: noise through a still head.
        for (auto* line : {&gradual, &atOnce})
            line->placeHeads ((Position) (c.size - c.distance));
        for (int n = 0; n < 2 * c.size + 7; ++n)
        {
            const float x = random.nextFloat() - 0.5f;
            step (gradual, x);
            step (atOnce, x);
        }

        if (c.heads)
        {
            gradual.clearGradually();
            atOnce.clear();
            for (auto* line : {&gradual, &atOnce})
                line->placeHeads ((Position) (c.size - c.distance));
        }
        else
        {
            gradual.silenceGradually();
            atOnce.silence();
        }
        std::fill (gradual.samples.begin(), gradual.samples.end(), std::nanf (""));
        for (auto* line : {&gradual, &atOnce})
            line->speed = (Position) c.speed;

        const int lengths[] = {1, 5, 64, 300, c.size / 3 + 1};
        size_t nextJump = 0;
        for (int start = 0, b = 0; start < 3 * c.size; ++b)
        {
            if (nextJump < c.jumps.size() && start >= c.jumps[nextJump].after)
            {
                const auto& jump = c.jumps[nextJump++];
                for (auto* line : {&gradual, &atOnce})
                {
                    if (jump.write < 0.0)
                    {
                        line->placeHeads ((Position) jump.read);
                        continue;
                    }
                    line->advance (line->writePos, (Position) jump.write);
                    line->advance (line->readPos, (Position) jump.read);
                }
            }
            const int n = std::min (lengths[b % 5], 3 * c.size - start);
            gradual.prepareRun (n, std::min ((Position) 0, gradual.speed), std::max ((Position) 0, gradual.speed));
            for (int i = 0; i < n; ++i)
            {
                const float x = random.nextFloat() - 0.5f;
                const float y = step (gradual, x);
                ASSERT_EQ (y, step (atOnce, x)) << c.name << ", ring of " << c.size << ", sample " << start + i;
            }
            start += n;
        }
        EXPECT_FALSE (gradual.isSilencing()) << c.name;
    };
    for (const auto& c : cases)
    {
        check (PreciseDelayBuffer (c.size), c);
        check (DelayBuffer (c.size), c);
    }
}
