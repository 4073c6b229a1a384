// Every kind of the creation table, in a processor, at the sample rates and
// block sizes hosts use. A kind added to the table is covered here without a
// test of its own.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/modulation/LFONode.h"

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct Setting
{
    int kind;
    double rate;
    int block;
};

void PrintTo (const Setting& s, std::ostream* os)
{
    *os << unitNames[(size_t) s.kind] << " at " << s.rate << " Hz in blocks of " << s.block;
}

std::string settingName (const ::testing::TestParamInfo<Setting>& info)
{
    return std::string (unitNames[(size_t) info.param.kind]) + "_" + std::to_string ((int) info.param.rate) + "Hz_" +
           std::to_string (info.param.block);
}

// Time after the last non-finite sample a unit gets to give finite output again.
constexpr double recoverySeconds = 0.05;
// Loud input: +20 dBFS noise. What the units make of it stays below +120 dBFS:
// above the most any setting can give (an equaliser with every band and its
// make-up at full boost on one frequency gives +80 dB, a delay at its
// highest feedback about +40 dB), below where a growing instability soon is.
constexpr float loudPeak = 10.0f, loudBound = 1.0e6f;

// The unit's jack records, inputs or outputs, in "io" order.
std::vector<NodeIO*> jacksOf (PlexionAudioProcessor& p, NodeBase& unit, bool inputs)
{
    std::vector<NodeIO*> result;
    const auto ioTree = unit.getState().getChildWithName (StateKeys::io);
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
        if ((bool) ioTree.getChild (i)[StateKeys::iIsInput] == inputs)
            if (auto* record = p.findJack (ioTree.getChild (i)[StateKeys::iId].toString()))
                result.push_back (record);
    return result;
}

// A processor with the unit under test in slot 0. Patched, every input jack
// is driven by a random-mode LFO in the second row, and every output jack
// moves a Gain after the unit, so that modulation reaches the audio.
struct Board
{
    Board (const Setting& s, bool patched) : setting (s)
    {
        p.prepareToPlay (s.rate, s.block);
        p.createNode (s.kind, 0);
        unit = p.getNodeInSlot (0);
        if (unit != nullptr && patched)
            patch();
    }

    void patch()
    {
        const int numInputs = (int) jacksOf (p, *unit, true).size();
        const int numOutputs = (int) jacksOf (p, *unit, false).size();
        const int firstGainColumn = getUnitInfo (unitNames[(size_t) setting.kind]).width;
        for (int k = 0; k < numInputs; k += 3)
            placeUnit (p, "LFO", numBoardColumns + 2 * (k / 3));
        for (int k = 0; k < numOutputs; k += 2)
            placeUnit (p, "Gain", firstGainColumn + 2 * (k / 2));

        // Placing rebuilds the registry: the records are looked up after.
        juce::Random random (11);
        const auto inputs = jacksOf (p, *unit, true);
        for (size_t k = 0; k < inputs.size(); ++k)
        {
            auto* lfo = p.getNodeInSlot (numBoardColumns + 2 * (int) (k / 3));
            if (k % 3 == 0)
            {
                setUnitParameter (*lfo, LFONode::waveform, 4.0f);
                setUnitParameter (*lfo, LFONode::rate, 0.5f + 9.5f * random.nextFloat());
                setUnitParameter (*lfo, LFONode::amp, 1.0f);
            }
            patchCable (*jacksOf (p, *lfo, false)[k % 3], *inputs[k]);
        }
        const auto outputs = jacksOf (p, *unit, false);
        for (size_t k = 0; k < outputs.size(); ++k)
        {
            auto* gain = p.getNodeInSlot (firstGainColumn + 2 * (int) (k / 2));
            patchCable (*outputs[k], *jacksOf (p, *gain, true)[k % 2]);
        }
    }

    int samples (double seconds) const { return (int) std::ceil (seconds * setting.rate); }

    // Runs numSamples through the processor in host blocks. Input channel ch
    // (0 and 1 main, 2 and 3 side-chain) carries input (ch, n); beforeBlock (n)
    // runs before the block that starts at sample n; every output sample of
    // the main channels goes to output (n, value). Unclipped, the units run
    // in slot order as the processor runs them, but without its input check
    // and final clip, so that output sees what the units make.
    void run (int numSamples, const std::function<float (int, int)>& input, const std::function<void (int, float)>& output,
              const std::function<void (int)>& beforeBlock = {}, bool unclipped = false)
    {
        juce::AudioBuffer<float> buffer (4, setting.block);
        for (int start = 0; start < numSamples; start += setting.block)
        {
            const int length = juce::jmin (setting.block, numSamples - start);
            buffer.setSize (4, length, false, false, true);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, input (ch, position + start + i));
            if (beforeBlock)
                beforeBlock (position + start);
            if (unclipped)
                runUnits (buffer);
            else
                runBlock (p, buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    output (position + start + i, buffer.getSample (ch, i));
        }
        position += numSamples;
    }

    void runUnits (juce::AudioBuffer<float>& buffer)
    {
        juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples());
        juce::AudioBuffer<float> side (buffer.getArrayOfWritePointers() + 2, 2, buffer.getNumSamples());
        juce::MidiBuffer midi;
        const juce::ScopedLock sl (p.getCallbackLock());
        for (auto* node : p.getNodes())
            node->process (main, side, midi);
    }

    Setting setting;
    PlexionAudioProcessor p;
    NodeBase* unit = nullptr;
    int position = 0;
};

// Noise with a peak of `peak`, the same for every run with the same seed.
std::function<float (int, int)> noise (float peak, int seed)
{
    auto random = std::make_shared<juce::Random> (seed);
    return [random, peak] (int, int) { return peak * (2.0f * random->nextFloat() - 1.0f); };
}

float silence (int, int) { return 0.0f; }

struct EveryKind : ::testing::TestWithParam<Setting>
{
};
} // namespace

TEST_P (EveryKind, SilenceInGivesSilenceOut)
{
    Board board (GetParam(), true);
    ASSERT_NE (board.unit, nullptr);
    float peak = 0.0f;
    board.run (board.samples (0.1), silence,
               [&] (int n, float v)
               {
                   ASSERT_TRUE (std::isfinite (v)) << "sample " << n;
                   peak = std::max (peak, std::abs (v));
               });
    EXPECT_LE (peak, 1.0e-4f);
}

TEST_P (EveryKind, LoudInputUnderRandomAutomationStaysFiniteAndBounded)
{
    Board board (GetParam(), true);
    ASSERT_NE (board.unit, nullptr);
    std::vector<PXAudioParameterFloat*> parameters;
    for (int i = 0; i < board.unit->getNumParameters(); ++i)
        if (auto* host = board.unit->getHostParameter (i))
            parameters.push_back (host);

    // Every parameter moves to a random value at random moments, 1 to 5 ms
    // apart (between blocks, as hosts deliver automation).
    juce::Random random (3);
    const int longestGap = board.samples (0.005), shortestGap = board.samples (0.001);
    int nextMove = 0;
    const auto automate = [&] (int n)
    {
        if (n < nextMove)
            return;
        for (auto* host : parameters)
            host->setValueNotifyingHost (random.nextFloat());
        nextMove = n + shortestGap + random.nextInt (longestGap - shortestGap + 1);
    };
    board.run (
        board.samples (0.15), noise (loudPeak, 5),
        [&] (int n, float v) { ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= loudBound) << "sample " << n << ": " << v; },
        automate, true);
}

TEST_P (EveryKind, NonFiniteInputSamplesLeaveTheOutputFinite)
{
    // Through the host's path: the output is finite at once.
    Board board (GetParam(), true);
    ASSERT_NE (board.unit, nullptr);
    const int bad = board.samples (0.02);
    const auto input = noise (0.5f, 9);
    board.run (
        board.samples (0.05),
        [&] (int ch, int n)
        {
            if (n == bad)
                return ch % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            return input (ch, n);
        },
        [&] (int n, float v) { ASSERT_TRUE (std::isfinite (v)) << "sample " << n; });
}

TEST_P (EveryKind, UnitRecoversFromNonFiniteSamplesItIsGiven)
{
    // Handed to the unit directly (as an upstream unit could), one NaN and one
    // infinity, then clean audio: finite output again within the recovery
    // time, on the main channels and on every output jack.
    const auto setting = GetParam();
    Board board (setting, false);
    ASSERT_NE (board.unit, nullptr);
    const int bad = board.samples (0.01), total = board.samples (0.01 + recoverySeconds + 0.05);
    const int recovered = bad + board.samples (recoverySeconds);
    const auto input = noise (0.5f, 13);
    const auto outputs = jacksOf (board.p, *board.unit, false);
    juce::AudioBuffer<float> main (2, setting.block), side (2, setting.block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += setting.block)
    {
        const int length = juce::jmin (setting.block, total - start);
        main.setSize (2, length, false, false, true);
        side.setSize (2, length, false, false, true);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const int n = start + i;
                const float bad1 = std::numeric_limits<float>::quiet_NaN(), bad2 = std::numeric_limits<float>::infinity();
                main.setSample (ch, i, n == bad ? (ch == 0 ? bad1 : bad2) : input (ch, n));
                side.setSample (ch, i, n == bad ? (ch == 0 ? bad2 : bad1) : input (ch + 2, n));
            }
        {
            const juce::ScopedLock sl (board.p.getCallbackLock());
            board.unit->process (main, side, midi);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (start + i < recovered || std::isfinite (main.getSample (ch, i))) << "sample " << start + i;
        for (auto* jack : outputs)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (start + i < recovered || std::isfinite (jack->getBufferData()[i]))
                    << jack->getName() << ", sample " << start + i;
    }
}

TEST_P (EveryKind, PrepareAgainResets)
{
    // After loud input and a new prepare, silence in gives what a fresh unit
    // gives for silence: no tail, envelope or filter state carries over.
    const auto setting = GetParam();
    Board used (setting, false), fresh (setting, false);
    ASSERT_NE (used.unit, nullptr);
    used.run (used.samples (0.1), noise (loudPeak, 17), [] (int, float) {});
    used.p.prepareToPlay (setting.rate, setting.block);

    std::vector<float> expected;
    fresh.run (fresh.samples (0.05), silence, [&] (int, float v) { expected.push_back (v); });
    size_t i = 0;
    used.run (used.samples (0.05), silence,
              [&] (int n, float v) { ASSERT_NEAR (v, expected[i++], 1.0e-6f) << "sample " << n - used.samples (0.1); });
}

std::vector<Setting> everySetting()
{
    std::vector<Setting> settings;
    for (int kind = 0; kind < numUnitKinds; ++kind)
        for (double rate : {22050.0, 48000.0, 192000.0})
            for (int block : {1, 64, 512})
                settings.push_back ({kind, rate, block});
    return settings;
}

INSTANTIATE_TEST_SUITE_P (AllKinds, EveryKind, ::testing::ValuesIn (everySetting()), settingName);
