/*
 * Checks a gain unit that scales, pans and can flip the polarity of its input, with two modulation
 * jacks and a per-channel RMS meter. Most tests drive the unit directly through a fixture. The
 * fixture prepares a processor at 48 kHz with 64-sample blocks, places the unit in slot 0 and
 * pushes constant-valued buffers through its process method. The last test builds whole processors
 * instead, so that an LFO cable reaches the unit through the processor's slot order. Parameter
 * values set by one case stay set for the next, so each case sets the ones it relies on.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/audio/GainNode.h"
#include "units/modulation/LFONode.h"

using namespace StateKeys;

namespace
{
// Fixture holding a prepared processor and the gain unit it placed; the unit is owned by the
// processor, so the raw pointer lives only as long as p.
struct GainTest : ::testing::Test
{
    PlexionAudioProcessor p;
    GainNode* gain = nullptr;
    juce::AudioBuffer<float> side {2, 64};
    juce::MidiBuffer midi;

    void SetUp() override
    {
        p.prepareToPlay (48000.0, 64);
        // placeUnit hands back a NodeBase; the cast fails, and ASSERT_NE stops the test, if slot 0
        // holds anything but a GainNode.
        gain = dynamic_cast<GainNode*> (placeUnit (p, "Gain", 0));
        ASSERT_NE (gain, nullptr);
    }

    // Fills every channel with one constant, so any sample shows the steady-state gain. The
    // default 0.5 lets a gain of 2 reach exactly 1.0 and pan halve it to 0.25. The unit processes
    // the buffer in place, and the buffer is returned.
    juce::AudioBuffer<float> run (int channels, float value = 0.5f, int samples = 64)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
        gain->process (b, side, midi);
        return b;
    }
};
} // namespace

TEST_F (GainTest, DefaultTree)
{
    const auto tree = gain->getState();
    EXPECT_EQ (tree.getType().toString(), "Gain");
    const auto paramsTree = tree.getChildWithName (params);
    ASSERT_EQ (paramsTree.getNumChildren(), 3);
    EXPECT_EQ (paramsTree.getChild (0).getType().toString(), "pan");
    // The range of child 1 is stored as ints, while the range of child 0 (pan) is stored as
    // doubles.
    EXPECT_TRUE (paramsTree.getChild (1)[pMin].isInt());
    EXPECT_TRUE (paramsTree.getChild (1)[pMax].isInt());
    EXPECT_TRUE (paramsTree.getChild (0)[pMin].isDouble());
    const auto ioTree = tree.getChildWithName (io);
    ASSERT_EQ (ioTree.getNumChildren(), 2);
    EXPECT_EQ (ioTree.getChild (0).getType().toString(), "gain");
    EXPECT_EQ (ioTree.getChild (1).getType().toString(), "pan");
    // "p_mod_id" follows the names, not the function.
    EXPECT_EQ (paramsTree.getChild (1)[pModId].toString(), ioTree.getChild (0)[iId].toString());
    EXPECT_EQ (paramsTree.getChild (0)[pModId].toString(), ioTree.getChild (1)[iId].toString());
    // The third parameter names no jack, so it cannot be modulated.
    EXPECT_EQ (paramsTree.getChild (2)[pModId].toString(), "");

    // A tree made by createDefaultState belongs to no slot (-1) and draws new jack ids, unlike the
    // tree of the placed unit.
    const auto fresh = GainNode::createDefaultState();
    EXPECT_TRUE (fresh.getChildWithName (io).getChild (0)[iConnectedTo].isInt());
    EXPECT_EQ ((int) fresh[nodeSlot], -1);
    EXPECT_NE (fresh.getChildWithName (io).getChild (0)[iId], ioTree.getChild (0)[iId]);
}

TEST_F (GainTest, GainPanAndPolarity)
{
    struct Case
    {
        float pan, gainValue, invert;
        int channels;
        float left, right;
    };
    // Traced with input 0.5: pan -0.5 leaves left at 0.5 and scales right by 1 - 0.5 to 0.25. Gain
    // 1.5 with invert 1 gives -0.75. With one channel, pan 1 is ignored, so gain 2 and invert give
    // -1.0.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 2, 0.5f, 0.5f}, // unity
        {1.0f, 1.0f, 0.0f, 2, 0.0f, 0.5f}, // full right silences left
        {-0.5f, 1.0f, 0.0f, 2, 0.5f, 0.25f}, // half left halves right
        {0.0f, 2.0f, 0.0f, 2, 1.0f, 1.0f}, // +6 dB
        {0.0f, 0.0f, 0.0f, 2, 0.0f, 0.0f},     {0.0f, 1.0f, 0.5f, 2, 0.5f, 0.5f}, // 0.5 does not invert
        {0.0f, 1.5f, 1.0f, 2, -0.75f, -0.75f}, {1.0f, 2.0f, 1.0f, 1, -1.0f, 0.0f}, // mono ignores pan
    };
    for (const auto& c : cases)
    {
        setUnitParameter (*gain, GainNode::pan, c.pan);
        setUnitParameter (*gain, GainNode::gain, c.gainValue);
        setUnitParameter (*gain, GainNode::invert, c.invert);
        // Sample 10 is read well inside the block; the value is constant anyway.
        const auto out = run (c.channels);
        EXPECT_FLOAT_EQ (out.getSample (0, 10), c.left) << c.pan << " " << c.gainValue << " " << c.invert;
        if (c.channels == 2)
        {
            EXPECT_FLOAT_EQ (out.getSample (1, 10), c.right);
        }
    }
}

// The jack source is a fixed buffer of 64 samples, one full block, filled with one value per case.
TEST_F (GainTest, JacksModulatePerSampleWithClamp)
{
    // A second LFO-free source: a Dispatcher-like fixed buffer through a
    // record that exposes it.
    FakeOutputJack source (64);

    struct Case
    {
        int jack;
        float base, jackValue, left, right;
    };
    // jack 1 ("pan") moves gain, depth 1 over 0..2; jack 0 ("gain") moves pan.
    const Case cases[] = {
        {1, 1.0f, 0.75f, 1.0f, 1.0f}, // 1 + 0.75 * 2 = 2.5 -> 2
        {1, 1.0f, -0.5f, 0.0f, 0.0f}, // 1 - 1 = 0
        {1, 1.0f, 0.25f, 0.75f, 0.75f}, // 1.5
        {0, 0.5f, 0.8f, 0.0f, 0.5f}, // pan 1.3 -> 1
        {0, 0.0f, -0.5f, 0.5f, 0.25f}, // pan -0.5
    };
    for (const auto& c : cases)
    {
        // The parameter that the jack does not move is held neutral, at pan 0 or gain 1, so only
        // the modulated one shows. Worked: pan 0.5 plus 0.8 from the jack gives 1.3, which clamps
        // to full right, so left is 0 and right 0.5.
        setUnitParameter (*gain, GainNode::pan, c.jack == 0 ? c.base : 0.0f);
        setUnitParameter (*gain, GainNode::gain, c.jack == 1 ? c.base : 1.0f);
        source.fill (c.jackValue);
        gain->setInputJack (c.jack, &source.record);
        const auto out = run (2);
        // Unpatching after each run keeps one case's jack from staying patched while the next case
        // patches the other index.
        gain->setInputJacksToNone();
        EXPECT_FLOAT_EQ (out.getSample (0, 5), c.left) << c.jack << " " << c.jackValue;
        EXPECT_FLOAT_EQ (out.getSample (1, 5), c.right);
    }
}

TEST_F (GainTest, MeterLevelIsTheRmsOfTheLastBlock)
{
    setUnitParameter (*gain, GainNode::gain, 1.0f);
    run (2, 0.5f);
    // The RMS of a constant block is its absolute value, 0.5 here.
    EXPECT_FLOAT_EQ (gain->getRmsLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (gain->getRmsLevel (1), 0.5f);
    // A channel index past the two meters reads 0.
    EXPECT_EQ (gain->getRmsLevel (2), 0.0f);

    // A shorter block is measured over its own samples alone.
    run (2, 0.25f, 16);
    EXPECT_FLOAT_EQ (gain->getRmsLevel (0), 0.25f);
    run (2, 0.0f, 16);
    EXPECT_EQ (gain->getRmsLevel (0), 0.0f);

    // Mono leaves channel 1 as it was after prepare.
    gain->prepare (48000.0, 64, 1);
    run (1, 1.0f);
    EXPECT_FLOAT_EQ (gain->getRmsLevel (0), 1.0f);
    EXPECT_EQ (gain->getRmsLevel (1), 0.0f);
}

// Each case builds a fresh processor with the gain in slot 5 and an LFO either before it (slot 0)
// or after it (slot 10).
TEST (GainLfo, LfoMovesGainAtEveryRateWithOneBlockDelayFromALaterSlot)
{
    struct Case
    {
        const char* output;
        int lfoSlot;
    };
    const Case cases[] = {{"halfRate", 0}, {"normalRate", 0}, {"doubleRate", 0}, {"normalRate", 10}};

    for (const auto& c : cases)
    {
        constexpr int block = 64;
        PlexionAudioProcessor p;
        p.prepareToPlay (48000.0, block);
        // In slot 0 the LFO runs before the gain in the same block. In slot 10 it runs after, so
        // the gain reads what the LFO wrote one block earlier.
        auto* lfo = dynamic_cast<LFONode*> (placeUnit (p, "LFO", c.lfoSlot));
        auto* gain = placeUnit (p, "Gain", 5);
        setUnitParameter (*lfo, LFONode::waveform, 2.0f); // square: +amp then -amp
        setUnitParameter (*lfo, LFONode::rate, 10.0f);
        setUnitParameter (*lfo, LFONode::amp, 0.25f);
        setUnitParameter (*gain, GainNode::gain, 1.0f);
        // The LFO drives the jack named "pan", which, as the jack test above shows, moves gain
        // with depth 2.
        patchCable (*jackOf (p, *lfo, c.output), *jackOf (p, *gain, "pan"));

        // Expected gain per sample: 1 + 2 * lfo, computed from the LFO's own
        // output of the block the gain reads.
        juce::AudioBuffer<float> previous (1, block);
        // There is no earlier block before the first, so a slot-10 LFO is expected to leave gain
        // at 1, giving 0.5 out.
        previous.clear();
        for (int b = 0; b < 20; ++b)
        {
            // All four channels carry 0.5, but only channel 0 is checked.
            juce::AudioBuffer<float> buffer (4, block);
            for (int ch = 0; ch < 4; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, block);
            runBlock (p, buffer);
            const auto& current = lfo->getOutputBuffer (juce::String (c.output) == "halfRate"     ? LFONode::half
                                                        : juce::String (c.output) == "doubleRate" ? LFONode::doubled
                                                                                                  : LFONode::normal);
            const auto& seen = c.lfoSlot < 5 ? current : previous;
            for (int i = 0; i < block; ++i)
            {
                // Worked: an LFO value of +0.25 gives gain 1.5 and output 0.75; -0.25 gives gain
                // 0.5 and output 0.25. The clamp to 0..2 mirrors the unit's own limit.
                const float expected = 0.5f * juce::jlimit (0.0f, 2.0f, 1.0f + 2.0f * seen.getSample (0, i));
                ASSERT_FLOAT_EQ (buffer.getSample (0, i), expected) << c.output << " slot " << c.lfoSlot << " block " << b;
            }
            // current is a reference into the LFO, so copying it here keeps this block's values
            // for the next block's check.
            previous.makeCopyOf (current);
        }
    }
}
