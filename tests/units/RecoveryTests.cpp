#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/ChargerNode.h"
#include "units/audio/KalMuroNode.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"
#include "units/audio/SweepNode.h"
#include "units/audio/TessalyNode.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

// Audio units with recursive state: a single non-finite input sample must not
// stay in them (the block that held it may be lost, every block after it is
// finite), the unit must sound again as before, and a new prepare must give
// the unit a fresh start.
namespace
{
constexpr double rate = 48000.0;

struct Kind
{
    const char* name;
    // A new, unprepared unit with its settings stored.
    std::function<std::unique_ptr<NodeBase>()> make;
    // Whether the unit forgets its input within a fraction of a second: its
    // output then comes back to that of a unit that never met the bad sample.
    // Long feedback (a delay, a reverb) keeps the past for seconds; there the
    // level comes back.
    bool forgets;
};

void PrintTo (const Kind& kind, std::ostream* os) { *os << kind.name; }

std::string kindName (const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

template <typename Node> std::unique_ptr<NodeBase> makeUnit (std::initializer_list<std::pair<int, double>> values = {})
{
    auto unit = std::make_unique<Node> (nullptr, juce::ValueTree());
    for (const auto& [index, value] : values)
        setStoredValue (*unit, index, value);
    return unit;
}

// Full wet paths and long feedback, so that a stuck value has every way out.
// Sweep low-passes at 300 Hz, so that its level compensation has work to do;
// kalMuro takes the side chain as its carrier, so that two instances compute
// the same (its own noise carrier is drawn anew in prepare).
const Kind kinds[] = {
    {"Charger",
     [] {
         return makeUnit<ChargerNode> ({{ChargerNode::sag, 0.6}, {ChargerNode::drive, 20.0}});
     },
     true},
    {"Tessaly",
     []
     {
         return makeUnit<TessalyNode> (
             {{TessalyNode::delay, 0.05}, {TessalyNode::feedback, 0.99}, {TessalyNode::mix, 1.0}, {TessalyNode::focus, 1.0}});
     },
     false},
    {"Nimbrel",
     [] {
         return makeUnit<NimbrelNode> ({{NimbrelNode::mix, 1.0}, {NimbrelNode::decay, 18.0}});
     },
     false},
    {"Pressure", [] { return makeUnit<PressureNode>(); }, true},
    {"Sweep",
     [] {
         return makeUnit<SweepNode> ({{SweepNode::cutoff, 300.0}});
     },
     true},
    {"Palette", [] { return makeUnit<PaletteNode>(); }, true},
    {"kalMuro",
     [] {
         return makeUnit<KalMuroNode> ({{KalMuroNode::sourceParam, 1.0}});
     },
     true},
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

// Where the bad sample is: its index, in both main channels or the right one
// only, and the block size it is run in.
struct BadSample
{
    int index;
    bool bothChannels;
    int blockSize;
};

// total samples of noise on the main and side-chain channels, one of them
// replaced by value (none for an index of -1).
std::vector<std::vector<float>> run (NodeBase& unit, int total, const BadSample& bad, float value)
{
    return renderInBlocks (
        unit, total, bad.blockSize, 2,
        [&] (int ch, int n) { return n == bad.index && (bad.bothChannels || ch == 1) ? value : noise (ch, n); }, 2,
        [] (int ch, int n) { return noise (ch + 2, n); });
}

std::unique_ptr<NodeBase> prepared (const Kind& kind, int blockSize)
{
    auto unit = kind.make();
    unit->prepare (rate, blockSize, 2);
    return unit;
}

double rmsOf (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

double differenceRms (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        sum += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    return std::sqrt (sum / (double) (a.size() - from));
}

struct Recovery : ::testing::TestWithParam<Kind>
{
};
} // namespace

TEST_P (Recovery, OneNonFiniteSampleIsForgottenAfterItsBlock)
{
    const auto& kind = GetParam();
    // The bad sample first in its block (in samples, short and long blocks)
    // or inside it, in the right channel alone; 85 ms of noise before it,
    // half a second after.
    const BadSample placements[] = {{4096, true, 1}, {4096, true, 64}, {4096, true, 512}, {4196, false, 256}};
    constexpr int total = 4096 + 24576;
    // The last 0.1 s is compared with a unit that never met the bad sample.
    constexpr size_t compareFrom = total - 4800;

    for (const auto& bad : placements)
    {
        auto clean = prepared (kind, bad.blockSize);
        const auto expected = run (*clean, total, bad, 0.0f);
        const size_t lostFrom = (size_t) (bad.index / bad.blockSize * bad.blockSize);
        const size_t lostTo = lostFrom + (size_t) bad.blockSize;

        for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()})
        {
            SCOPED_TRACE (juce::String (value) + " at " + juce::String (bad.index) + (bad.bothChannels ? "" : " (right)") +
                          ", blocks of " + juce::String (bad.blockSize));
            auto unit = prepared (kind, bad.blockSize);
            const auto out = run (*unit, total, bad, value);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                for (size_t i = 0; i < out[ch].size(); ++i)
                    ASSERT_TRUE ((i >= lostFrom && i < lostTo) || std::isfinite (out[ch][i])) << "channel " << ch << " at " << i;

                // It sounds again: what a unit that never met the bad sample
                // gives, or for a long memory that level within 3 dB.
                const double level = rmsOf (expected[ch], compareFrom);
                ASSERT_GT (level, 1.0e-3);
                if (kind.forgets)
                {
                    EXPECT_LT (differenceRms (out[ch], expected[ch], compareFrom), 1.0e-3 * level) << "channel " << ch;
                }
                else
                {
                    EXPECT_NEAR (toDb (rmsOf (out[ch], compareFrom) / level), 0.0, 3.0) << "channel " << ch;
                }
            }
        }
    }
}

// After any history, a bad sample in it or not, prepare gives the output of a
// new unit.
TEST_P (Recovery, PrepareStartsAfresh)
{
    const auto& kind = GetParam();
    // The bad sample well before the prepare, or in the last block before it.
    for (const int badIndex : {-1, 700, 1279})
    {
        SCOPED_TRACE (badIndex);
        auto used = prepared (kind, 128);
        run (*used, 1280, {badIndex, true, 128}, std::numeric_limits<float>::quiet_NaN());
        used->prepare (rate, 128, 2);

        auto fresh = prepared (kind, 128);
        EXPECT_EQ (run (*used, 4800, {-1, true, 128}, 0.0f), run (*fresh, 4800, {-1, true, 128}, 0.0f));
    }
}

INSTANTIATE_TEST_SUITE_P (AudioUnits, Recovery, ::testing::ValuesIn (kinds), kindName);
