#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/KalMuroNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"
#include "units/audio/SweepNode.h"

#include <functional>
#include <limits>
#include <memory>

// One non-finite input sample, then clean audio: each unit's own recursive
// states are checked once per block, so every block after the one that held
// the sample comes out finite. A new prepare clears every state: the unit
// then computes exactly what a fresh one does.
namespace
{
constexpr double rate = 48000.0;

struct Kind
{
    const char* name;
    std::function<std::unique_ptr<NodeBase>()> make;
};

// Units that read the side chain take it as their carrier, so two instances
// compute the same (kalMuro's own noise carrier is drawn anew in prepare).
const Kind kinds[] = {
    {"Pressure", [] { return std::make_unique<PressureNode> (nullptr, juce::ValueTree {}); }},
    {"Sweep", [] { return std::make_unique<SweepNode> (nullptr, juce::ValueTree {}); }},
    {"Palette", [] { return std::make_unique<PaletteNode> (nullptr, juce::ValueTree {}); }},
    {"kalMuro",
     []
     {
         auto unit = std::make_unique<KalMuroNode> (nullptr, juce::ValueTree {});
         setStoredValue (*unit, KalMuroNode::sourceParam, 1.0);
         return unit;
     }},
};

float noise (int channel, int n)
{
    // A fixed pseudo-random sequence per channel, in [-0.5, 0.5].
    auto x = (juce::uint32) n * 2654435761u + (juce::uint32) channel * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (float) (x & 0xffffu) / 65535.0f - 0.5f;
}

std::vector<std::vector<float>> run (NodeBase& unit, int from, int total, int blockSize, int badSample, float badValue)
{
    return renderInBlocks (
        unit, total, blockSize, 2, [&] (int ch, int n) { return n + from == badSample ? badValue : noise (ch, n + from); }, 2,
        [&] (int ch, int n) { return noise (ch + 2, n + from); });
}

bool allFinite (const std::vector<std::vector<float>>& out, size_t from)
{
    for (const auto& channel : out)
        for (size_t i = from; i < channel.size(); ++i)
            if (!std::isfinite (channel[i]))
                return false;
    return true;
}
} // namespace

TEST (NonFiniteInput, EveryBlockAfterTheBadSampleIsFinite)
{
    const float badValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    for (const auto& kind : kinds)
        for (float bad : badValues)
            for (int blockSize : {1, 64, 512})
            {
                SCOPED_TRACE (juce::String (kind.name) + ", " + juce::String (bad) + ", blocks of " + juce::String (blockSize));
                auto unit = kind.make();
                unit->prepare (rate, blockSize, 2);
                run (*unit, 0, 4096, blockSize, -1, 0.0f);

                // The bad sample is the first of its block: the rest of that
                // block may carry it; the blocks after it may not.
                const int badSample = 4096;
                const auto out = run (*unit, badSample, 24000, blockSize, badSample, bad);
                EXPECT_TRUE (allFinite (out, (size_t) blockSize));
            }
}

TEST (NonFiniteInput, UnitsWorkAgainAfterwards)
{
    // Sweep's level compensation follows the signal again, kalMuro's band
    // envelopes move again.
    SweepNode sweep (nullptr, {});
    setStoredValue (sweep, SweepNode::cutoff, 300.0);
    sweep.prepare (rate, 256, 2);
    run (sweep, 0, 256, 256, 0, std::numeric_limits<float>::quiet_NaN());
    run (sweep, 256, 48000, 256, -1, 0.0f);
    EXPECT_GT (sweep.getLevelCompensation(), 1.2f); // a low-pass on noise loses level

    KalMuroNode vocoder (nullptr, {});
    vocoder.prepare (rate, 256, 2);
    run (vocoder, 0, 256, 256, 0, std::numeric_limits<float>::infinity());
    run (vocoder, 256, 4800, 256, -1, 0.0f);
    const float level = vocoder.getEnvelopeLevel (0, 15);
    EXPECT_TRUE (std::isfinite (level));
    EXPECT_GT (level, 0.0f);
    run (vocoder, 5056, 256, 256, -1, 0.0f);
    EXPECT_NE (vocoder.getEnvelopeLevel (0, 15), level);
}

TEST (NonFiniteInput, PrepareClearsEveryState)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        auto used = kind.make();
        used->prepare (rate, 128, 2);
        run (*used, 0, 1280, 128, 700, std::numeric_limits<float>::quiet_NaN());
        used->prepare (rate, 128, 2);

        auto fresh = kind.make();
        fresh->prepare (rate, 128, 2);
        EXPECT_EQ (run (*used, 0, 4800, 128, -1, 0.0f), run (*fresh, 0, 4800, 128, -1, 0.0f));
    }
}

TEST (PressureNode, ProcessingBeforePrepareReturnsAndLeavesTheAudio)
{
    PressureNode unit (nullptr, {});
    juce::AudioBuffer<float> b (2, 64), side (2, 64);
    juce::MidiBuffer midi;
    fillSine (b, 440.0, rate, 0.5f);
    const juce::AudioBuffer<float> copy (b);
    unit.process (b, side, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (b.getSample (ch, i), copy.getSample (ch, i));
}
