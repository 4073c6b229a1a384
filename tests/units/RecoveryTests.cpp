#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/audio/ChargerNode.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/TessalyNode.h"

#include <cmath>
#include <functional>

// Units with recursive state: a single non-finite input sample must not stay
// in them, and a new prepare must give the unit a fresh start.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct Kind
{
    const char* name;
    std::function<std::unique_ptr<NodeBase>()> make;
};

template <typename Node> std::unique_ptr<NodeBase> makeUnit (std::initializer_list<std::pair<int, double>> values)
{
    auto unit = std::make_unique<Node> (nullptr, juce::ValueTree());
    for (const auto& [index, value] : values)
        setStoredValue (*unit, index, value);
    unit->prepare (rate, blockSize, 2);
    return unit;
}

// Full wet paths and long feedback, so that a stuck value has every way out.
const Kind kinds[] = {
    {"Charger",
     [] {
         return makeUnit<ChargerNode> ({{ChargerNode::sag, 0.6}, {ChargerNode::drive, 20.0}});
     }},
    {"Tessaly",
     []
     {
         return makeUnit<TessalyNode> (
             {{TessalyNode::delay, 0.05}, {TessalyNode::feedback, 0.99}, {TessalyNode::mix, 1.0}, {TessalyNode::focus, 1.0}});
     }},
    {"Nimbrel",
     [] {
         return makeUnit<NimbrelNode> ({{NimbrelNode::mix, 1.0}, {NimbrelNode::decay, 18.0}});
     }},
};

float noise (juce::Random& random) { return 0.5f * (random.nextFloat() * 2.0f - 1.0f); }

// Runs blocks of noise (one sample of block `poisonBlock` replaced by poison)
// and returns the output, channel 0 and 1 interleaved per block.
std::vector<float> runNoise (NodeBase& unit, int blocks, int poisonBlock = -1, float poison = 0.0f)
{
    juce::AudioBuffer<float> b (2, blockSize), side (0, 0);
    juce::MidiBuffer midi;
    juce::Random random (1);
    std::vector<float> out;
    for (int k = 0; k < blocks; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, noise (random));
        if (k == poisonBlock)
            b.setSample (1, 100, poison);
        unit.process (b, side, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), b.getReadPointer (ch), b.getReadPointer (ch) + blockSize);
    }
    return out;
}
} // namespace

// The block that holds a non-finite sample may be lost (it is silenced); from
// the next block on, the output is finite again.
TEST (UnitRecovery, OneNonFiniteSampleIsForgottenAfterItsBlock)
{
    for (const auto& kind : kinds)
        for (const float poison : {std::nanf (""), INFINITY, -INFINITY})
        {
            auto unit = kind.make();
            const int poisonBlock = 20, blocks = 200;
            const auto out = runNoise (*unit, blocks, poisonBlock, poison);
            const size_t perBlock = 2 * blockSize;
            for (size_t i = 0; i < out.size(); ++i)
            {
                const bool inPoisonedBlock = i >= poisonBlock * perBlock && i < (poisonBlock + 1) * perBlock;
                ASSERT_TRUE (inPoisonedBlock || std::isfinite (out[i])) << kind.name << " " << poison << " at " << i;
            }
        }
}

// After any history, prepare gives the output of a new unit.
TEST (UnitRecovery, PrepareStartsAfresh)
{
    for (const auto& kind : kinds)
    {
        auto fresh = kind.make(), used = kind.make();
        runNoise (*used, 40, 10, std::nanf (""));
        runNoise (*used, 40);
        used->prepare (rate, blockSize, 2);
        EXPECT_EQ (runNoise (*used, 40), runNoise (*fresh, 40)) << kind.name;
    }
}
