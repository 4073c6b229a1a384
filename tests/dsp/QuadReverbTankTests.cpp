#include <gtest/gtest.h>

#include "dsp/QuadReverbTank.h"
#include "dsp/ReverbTank.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

namespace
{
const std::array<bool, 4> firstChannel {true, false, true, false};

// A QuadReverbTank beside four ReverbTanks (one per lane) with the same
// settings, run on the same inputs in blocks of changing length. The
// ReverbTanks empty their lines at once on a new size and on silence().
struct TankPair
{
    explicit TankPair (float rate)
    {
        quad.prepare (rate, firstChannel);
        for (int lane = 0; lane < 4; ++lane)
            single[(size_t) lane].prepare (rate, firstChannel[(size_t) lane]);
    }

    void apply (float decay, float damping, float size, float preDelay)
    {
        quad.setDamping (damping);
        quad.setSize (size);
        quad.setPreDelay (preDelay);
        for (int lane = 0; lane < 4; ++lane)
        {
            auto& tank = single[(size_t) lane];
            const float laneDecay = lane < 2 ? decay : 0.9f * decay;
            quad.setDecay (lane, laneDecay);
            tank.setDecay (laneDecay);
            tank.setDamping (damping);
            tank.setSize (size);
            tank.setPreDelay (preDelay);
        }
    }

    void silence()
    {
        quad.silence();
        for (auto& tank : single)
            tank.silence();
    }

    // Runs numSamples samples of input (sample index, lane) in blocks whose
    // lengths cycle through blockLengths; every output must be the same
    // unless compare is false.
    void run (int numSamples, const std::function<float (int, int)>& input, const char* what, bool compare = true)
    {
        const int blockLengths[] = {1, 64, 7, 512, 33, 256};
        for (int start = 0, b = 0; start < numSamples; ++b)
        {
            const int n = std::min (blockLengths[(size_t) b % std::size (blockLengths)], numSamples - start);
            for (int i = 0; i < n; ++i)
                for (int lane = 0; lane < 4; ++lane)
                    lanes[(size_t) (4 * i + lane)] = input (position + i, lane);
            const auto in = lanes;
            quad.process (lanes.data(), n);
            for (int i = 0; i < n; ++i)
                for (int lane = 0; lane < 4; ++lane)
                {
                    const float expected = single[(size_t) lane].processSample (in[(size_t) (4 * i + lane)]);
                    if (compare)
                    {
                        ASSERT_EQ (lanes[(size_t) (4 * i + lane)], expected)
                            << what << ", " << quad.sampleRate << " Hz, lane " << lane << ", sample " << position + i
                            << " (block of " << n << ")";
                    }
                }
            start += n;
            position += n;
        }
    }

    QuadReverbTank quad;
    std::array<ReverbTank, 4> single;
    alignas (16) std::array<float, 4 * 512> lanes {};
    int position = 0;
};

float noise (juce::Random& random) { return random.nextFloat() - 0.5f; }
} // namespace

// The four-lane tank computes, lane by lane, what four ReverbTanks with the
// same settings compute, sample for sample, through glides, resizes and
// changes of decay and damping. A resize empties the combs and all-passes of
// the four-lane tank only where and when they are read, and a resize soon
// after another one makes more of them readable.
TEST (QuadReverbTank, EachLaneIsAReverbTank)
{
    for (const float rate : {22050.0f, 48000.0f, 192000.0f})
    {
        TankPair tanks (rate);
        struct Settings
        {
            float decay, damping, size, preDelay, seconds;
        };
        const Settings steps[] = {{3.0f, 0.0f, 1.0f, 30.0f, 0.4f},   {18.0f, 0.3f, 1.2f, 500.0f, 0.4f},
                                  {0.1f, 1.0f, 0.3f, 0.0f, 0.4f},    {6.0f, 0.5f, 0.5f, 120.0f, 0.4f},
                                  {6.0f, 0.5f, 0.3f, 120.0f, 0.01f}, {6.0f, 0.5f, 1.2f, 250.0f, 0.7f}};

        juce::Random random (2);
        for (const auto& s : steps)
        {
            tanks.apply (s.decay, s.damping, s.size, s.preDelay);
            const int length = (int) (s.seconds * rate), start = tanks.position;
            tanks.run (
                length, [&] (int n, int) { return n - start < length / 4 ? noise (random) : 0.0f; }, "settings");
        }
        EXPECT_EQ (tanks.quad.getDecay (2), 0.9f * 6.0f);
    }
}

// After silence() the four-lane tank gives what ReverbTanks whose lines were
// zeroed at once give, although its lines are zeroed only where and when
// they are read: the lines held NaN before, so a single sample read from a
// line that was not zeroed shows. Then the size grows and the taps glide
// further back, reading parts of the lines that were out of reach at the
// silence; the run lasts longer than every line, after which the tank has
// nothing left to empty.
TEST (QuadReverbTank, SilenceGivesWhatLinesZeroedAtOnceGive)
{
    struct Case
    {
        float rate, sizeBefore, sizeAfter, preDelayAfter;
    };
    const Case cases[] = {
        {22050.0f, 0.3f, 1.2f, 500.0f},
        {48000.0f, 1.0f, 1.2f, 0.0f},
        {48000.0f, 1.2f, 0.3f, 250.0f},
        {192000.0f, 0.5f, 1.2f, 500.0f},
    };
    for (const auto& c : cases)
    {
        TankPair tanks (c.rate);
        tanks.apply (5.0f, 0.2f, c.sizeBefore, 10.0f);
        juce::Random random (4);
        tanks.run ((int) (0.6f * c.rate), [&] (int, int) { return noise (random); }, "before");
        tanks.run ((int) (0.3f * c.rate), [] (int, int) { return std::nanf (""); }, "NaN in", false);

        tanks.silence();
        EXPECT_TRUE (tanks.quad.isClearing());
        tanks.run ((int) (0.05f * c.rate), [&] (int, int) { return noise (random); }, "after the silence");
        tanks.apply (5.0f, 0.2f, c.sizeAfter, c.preDelayAfter);
        tanks.run ((int) (1.6f * c.rate), [&] (int n, int) { return n % 4000 < 200 ? noise (random) : 0.0f; },
                   "after the new size");
        EXPECT_FALSE (tanks.quad.isClearing()) << c.rate;
    }
}
