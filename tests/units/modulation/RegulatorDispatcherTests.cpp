/*
 * Tests the Regulator and Dispatcher modulation units: their default state trees, the regulator's
 * per-sample shaping, silent output when nothing is patched or after a resize, and how host
 * automation is stored compared with how it is applied. Standalone tests prepare a unit directly,
 * attach a FakeOutputJack as its input and run one block with BlockRunner. Board tests build a
 * PlexionAudioProcessor instead, place units in numbered slots and patch cables between named
 * jacks. In those tests, slot order decides whether the dispatcher sees its source in the same
 * block or one block later.
 */
#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/modulation/DispatcherNode.h"
#include "units/modulation/RegulatorNode.h"

namespace
{
// Type indices are positions in EveryUnitKind (Adsr 10, Regulator 11, Dispatcher 12), so they must
// follow any reordering of that list.
constexpr int regulatorType = 11;
constexpr int dispatcherType = 12;
constexpr int adsrType = 10;

// The source is filled with one constant, so the first output sample stands for the whole block.
// The unit must already be prepared for the source's length and have the source attached.
float regulate (RegulatorNode& unit, FakeOutputJack& source, float input)
{
    source.fill (input);
    BlockRunner runner (source.buffer.getNumSamples());
    runner.run (unit);
    return unit.getOutputBuffer().getSample (0, 0);
}
} // namespace

TEST (Regulator, DefaultStateTree)
{
    const auto tree = RegulatorNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Regulator");
    const auto params = tree.getChildWithName ("params");
    // Parameters are read by position: 0 is dim, 2 is remap and 3 is quantize, the same indices
    // the automation test reads back.
    ASSERT_EQ (params.getNumChildren(), 5);
    EXPECT_EQ (params.getChild (2).getType().toString(), "remap");
    EXPECT_DOUBLE_EQ ((double) params.getChild (2)["p_value"], 1.0);
    const auto quantize = params.getChild (3);
    // The stored types are checked, not only the values: quantize keeps integer bounds but a
    // double value.
    EXPECT_TRUE (quantize["p_min"].isInt());
    EXPECT_TRUE (quantize["p_max"].isInt());
    EXPECT_EQ ((int) quantize["p_max"], 4);
    EXPECT_TRUE (quantize["p_value"].isDouble());
    EXPECT_TRUE (params.getChild (4)["p_max"].isDouble());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (params.getChild (i)["p_mod_id"].toString(), "");
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (io.getNumChildren(), 2);
    // An i_connected_to of -1 marks the second io child as unpatched in a fresh tree.
    EXPECT_EQ ((int) io.getChild (1)["i_connected_to"], -1);
}

TEST (Regulator, ShapesQuantisesAndScales)
{
    struct Case
    {
        // Field order matches the columns of each row below.
        float dim, invert, remap, quantize, gain, input, expected;
    };
    // Remap 0 rectifies (-0.6 gives 0.6), remap 2 gives 2x - 1 (0.25 gives -0.5) and remap 1
    // passes. Quantize 1 to 4 give steps of 1/5, 1/4, 1/3 and 1/2, rounding halves away from zero:
    // 0.75 is 1.5 half-steps and becomes 1.0. Fractional quantize values act like the next integer
    // up, and dim scales by 0.2.
    const Case cases[] = {
        {0, 0, 0, 0, 1, -0.6f, 0.6f}, // rectify
        {0, 0, 2, 0, 1, 0.25f, -0.5f}, // bipolar 2x - 1
        {0, 0, 1, 0, 1, -0.37f, -0.37f}, // pass
        {0, 0, 1, 4, 1, 0.75f, 1.0f}, // steps of 0.5, halves away from zero
        {0, 0, 1, 4, 1, 0.7f, 0.5f},
        {0, 0, 1, 4, 1, -0.75f, -1.0f},
        {0, 0, 1, 1, 1, 0.33f, 0.4f}, // steps of 0.2
        {0, 0, 1, 2, 1, 0.3f, 0.25f}, // steps of 0.25
        {0, 0, 1, 3, 1, 0.5f, 2.0f / 3.0f},
        {0, 0, 1, 0.5f, 1, 0.33f, 0.4f}, // quantises like 1
        {0, 0, 1, 1.5f, 1, 0.3f, 0.25f}, // like 2
        {0, 0, 1, 1e-8f, 1, 0.1f, 1.0f / 6.0f}, // the sum rounds to 6
        {0, 0, 1, 0, 1, 0.33f, 0.33f}, // off
        {1, 0, 1, 0, 1, 0.5f, 0.1f}, // dim
        {0, 1, 1, 0, 1, 0.5f, -0.5f}, // invert
        {1, 1, 1, 0, 1, 0.5f, -0.1f},
        {0, 0, 1, 4, 2, 0.75f, 2.0f}, // gain after the grid
        {0.3f, 0, 1, 0, 1, 0.5f, 0.1f}, // any non-zero switch value is on
        {0, 0, 1.7f, 0, 1, 0.25f, 0.25f}, // mode is the integer part
    };

    RegulatorNode unit (nullptr, {});
    // The prepared block size, 32, equals the source length, so regulate runs exactly one prepared
    // block.
    unit.prepare (44100.0, 32, 2);
    FakeOutputJack source (32);
    unit.setInputJack (0, &source.record);

    // One unit serves every case, and all five parameters are set each time so no earlier case
    // leaks into the next.
    for (const auto& c : cases)
    {
        unit.setParameterValue (RegulatorNode::dim, c.dim);
        unit.setParameterValue (RegulatorNode::invert, c.invert);
        unit.setParameterValue (RegulatorNode::remap, c.remap);
        unit.setParameterValue (RegulatorNode::quantize, c.quantize);
        unit.setParameterValue (RegulatorNode::gain, c.gain);
        EXPECT_FLOAT_EQ (regulate (unit, source, c.input), c.expected)
            << "remap " << c.remap << " quantize " << c.quantize << " input " << c.input;
    }
}

TEST (Regulator, UnpatchedInputGivesZerosWhateverTheSettings)
{
    RegulatorNode unit (nullptr, {});
    unit.prepare (44100.0, 32, 2);
    // Remap 2, invert and gain 2 would turn a zero input into a non-zero value, so all-zero output
    // shows that the shaping is skipped, not applied to zeros.
    unit.setParameterValue (RegulatorNode::remap, 2.0f);
    unit.setParameterValue (RegulatorNode::gain, 2.0f);
    unit.setParameterValue (RegulatorNode::invert, 1.0f);

    // The feed is taken before running: it reports inactive while the input is unpatched and
    // active after one block with a jack attached.
    const auto& feed = *unit.getSignalFeed();
    BlockRunner runner (32);
    runner.run (unit);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (unit.getOutputBuffer().getSample (0, i), 0.0f);
    EXPECT_FALSE (feed.isActive());

    FakeOutputJack source (32);
    unit.setInputJack (0, &source.record);
    runner.run (unit);
    EXPECT_TRUE (feed.isActive());
}

TEST (Regulator, ResizedOutputStartsSilent)
{
    RegulatorNode unit (nullptr, {});
    FakeOutputJack source (64);
    unit.setInputJack (0, &source.record);

    unit.prepare (44100.0, 64, 2);
    regulate (unit, source, 0.7f);
    ASSERT_FLOAT_EQ (unit.getOutputBuffer().getSample (0, 63), 0.7f);

    // The sizes grow, shrink, then grow again, so the check covers both reallocation and a shorter
    // block reusing storage.
    for (int size : {4096, 16, 8192})
    {
        unit.prepare (44100.0, size, 2);
        const auto& out = unit.getOutputBuffer();
        ASSERT_EQ (out.getNumSamples(), size);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << size << " " << i;
    }
}

TEST (Regulator, HostAutomationRoundsTheStoredSwitchesOnly)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    p.createNode (regulatorType, 0);
    auto& unit = *dynamic_cast<RegulatorNode*> (p.getNodeInSlot (0));
    FakeOutputJack source (64);
    unit.setInputJack (0, &source.record);
    const auto params = unit.getState().getChildWithName ("params");

    // "remap" at 1.7: the tree records 2, the unit keeps working in mode 1.
    setUnitParameter (unit, RegulatorNode::remap, 1.7f);
    // The tree stores the rounded value, while the live value keeps 1.7 and selects mode 1 (pass),
    // as the output shows.
    EXPECT_DOUBLE_EQ ((double) params.getChild (2)["p_value"], 2.0);
    EXPECT_FLOAT_EQ (unit.getParameterValue (RegulatorNode::remap), 1.7f);
    EXPECT_FLOAT_EQ (regulate (unit, source, 0.25f), 0.25f);

    // The next prepare reloads the stored, rounded value.
    unit.prepare (44100.0, 64, 2);
    unit.setInputJack (0, &source.record);
    // -0.5 is mode 2's 2 * 0.25 - 1, so the value reloaded from the tree is now in force.
    EXPECT_FLOAT_EQ (regulate (unit, source, 0.25f), -0.5f);

    // "quantize" and "gain" are stored as they come.
    setUnitParameter (unit, RegulatorNode::quantize, 1.2f);
    EXPECT_NEAR ((double) params.getChild (3)["p_value"], 1.2, 1e-6);
    setUnitParameter (unit, RegulatorNode::dim, 0.3f);
    // Dim is stored rounded down to 0, yet the live 0.3 still counts as on, so the tree and the
    // running unit disagree until the next prepare.
    EXPECT_DOUBLE_EQ ((double) params.getChild (0)["p_value"], 0.0);
    EXPECT_FLOAT_EQ (unit.getParameterValue (RegulatorNode::dim), 0.3f);
}

//==============================================================================
TEST (Dispatcher, DefaultStateTreeHasNoParameters)
{
    const auto tree = DispatcherNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "Dispatcher");
    // The dispatcher has no params child at all, not an empty one.
    EXPECT_FALSE (tree.getChildWithName ("params").isValid());
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (io.getNumChildren(), 5);
    const char* names[] = {"in", "out1", "out2", "out3", "out4"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (io.getChild (i).getType().toString(), names[i]);
        // Only the first jack, "in", is flagged as an input.
        EXPECT_EQ ((bool) io.getChild (i)["i_is_input"], i == 0);
    }
    DispatcherNode unit (nullptr, {});
    EXPECT_EQ (unit.getNumParameters(), 0);
}

// A processor prepared for 64-sample blocks, with a dispatcher in slot 5 that sources in lower or
// higher slots feed.
struct DispatcherBoard : ::testing::Test
{
    static constexpr int blockSize = 64;

    DispatcherBoard()
    {
        p.prepareToPlay (44100.0, blockSize);
        p.createNode (dispatcherType, 5);
        dispatcher = p.getNodeInSlot (5);
    }

    // An Adsr in a slot, its gate held open by the test (it holds 1),
    // patched into the dispatcher's input.
    NodeBase* placeGatedAdsr (int slot)
    {
        p.createNode (adsrType, slot);
        auto* adsr = p.getNodeInSlot (slot);
        // The dispatcher pointer is fetched again from slot 5 after another node is created, not
        // reused from the constructor.
        dispatcher = p.getNodeInSlot (5);
        patchCable (*jackOf (p, *adsr, "out"), *jackOf (p, *dispatcher, "in"));
        // The gate goes on after patchCable, because patching rebuilds the Adsr's inputs from its
        // tree.
        adsr->setInputJack (0, &gate.record);
        return adsr;
    }

    void runBlocks (int count) { runSilentBlocks (p, count, blockSize); }

    PlexionAudioProcessor p;
    NodeBase* dispatcher = nullptr;
    FakeOutputJack gate {blockSize, 1.0f};
};

TEST_F (DispatcherBoard, FourOutputsCarryTheSourceOfTheSameBlock)
{
    // A regulator on an unpatched input gives zeros, so feed the dispatcher
    // from an Adsr whose gate is held open.
    auto* adsr = placeGatedAdsr (0);
    runBlocks (1);

    for (const char* name : {"out1", "out2", "out3", "out4"})
    {
        auto* jack = jackOf (p, *dispatcher, name);
        ASSERT_NE (jack, nullptr);
        // Every output exposes a buffer exactly one block long.
        ASSERT_EQ (jack->getBufferLength(), blockSize);
        const auto* data = jack->getBufferData();
        const auto* source = jackOf (p, *adsr, "out")->getBufferData();
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (data[i], source[i]) << name;
    }
    // A non-zero sample shows the equality above compared real signal, not two silent buffers.
    EXPECT_GT (jackOf (p, *dispatcher, "out3")->getBufferData()[10], 0.0f); // the attack has begun

    // Unpatched: the next block clears; patched again: the next block copies.
    // (Patching rebuilds the Adsr's inputs from its tree, so the test gate is
    // put back each time.)
    jackOf (p, *dispatcher, "in")->disconnect();
    adsr->setInputJack (0, &gate.record);
    runBlocks (1);
    EXPECT_EQ (jackOf (p, *dispatcher, "out1")->getBufferData()[10], 0.0f);
    patchCable (*jackOf (p, *adsr, "out"), *jackOf (p, *dispatcher, "in"));
    adsr->setInputJack (0, &gate.record);
    runBlocks (1);
    // Once re-patched, the copy is exact in the very next block, because the Adsr in slot 0 runs
    // before the dispatcher.
    EXPECT_EQ (jackOf (p, *dispatcher, "out1")->getBufferData()[10], jackOf (p, *adsr, "out")->getBufferData()[10]);
    EXPECT_GT (jackOf (p, *dispatcher, "out1")->getBufferData()[10], 0.0f);
}

TEST_F (DispatcherBoard, SourceInALaterSlotArrivesOneBlockLate)
{
    auto* adsr = placeGatedAdsr (10);
    const int last = blockSize - 1;

    // The test expects slots to run in ascending order, so the dispatcher in slot 5 copies before
    // the Adsr in slot 10 writes.
    runBlocks (1); // the Adsr writes its attack after the dispatcher copied zeros
    EXPECT_EQ (jackOf (p, *dispatcher, "out2")->getBufferData()[last], 0.0f);
    const float written = jackOf (p, *adsr, "out")->getBufferData()[last];
    ASSERT_GT (written, 0.0f);
    runBlocks (1);
    // In the second block the dispatcher copies what the Adsr wrote in the first block, since the
    // Adsr writes again only after the copy.
    EXPECT_EQ (jackOf (p, *dispatcher, "out2")->getBufferData()[last], written);
}

TEST_F (DispatcherBoard, UnpatchedInputGivesZeros)
{
    runBlocks (2);
    for (const char* name : {"out1", "out4"})
    {
        const auto* jack = jackOf (p, *dispatcher, name);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (jack->getBufferData()[i], 0.0f);
    }
}

TEST_F (DispatcherBoard, OutputsFollowAResizedBuffer)
{
    // No re-patching follows, so the same jack records must now point at the dispatcher's resized
    // first channel.
    p.prepareToPlay (48000.0, 200);
    for (const char* name : {"out1", "out2", "out3", "out4"})
    {
        auto* jack = jackOf (p, *dispatcher, name);
        EXPECT_EQ (jack->getBufferLength(), 200);
        EXPECT_EQ (jack->getBufferData(), dynamic_cast<DispatcherNode*> (dispatcher)->getOutputBuffer().getReadPointer (0));
    }
}

TEST (Dispatcher, UnknownJackNameExposesTheBufferButIsNotRemembered)
{
    DispatcherNode unit (nullptr, {});
    unit.prepare (44100.0, 32, 2);

    juce::ValueTree child ("extra");
    NodeIO odd (nullptr, child);
    // A jack record named "extra", which is none of the dispatcher's jacks, still gets the buffer
    // when attached.
    unit.attachOutputJack (&odd);
    EXPECT_EQ (odd.getBufferLength(), 32);

    unit.prepare (44100.0, 300, 2);
    EXPECT_EQ (odd.getBufferLength(), 32); // not re-attached
}
