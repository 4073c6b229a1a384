/*
 * Tests the binary format for unit presets and how the processor loads them. A unit's state tree
 * is written with UnitPresetFormat::write and read back with UnitPresetFormat::read, which returns
 * an invalid tree for any bytes it refuses. Several tests also read the same bytes with
 * juce::ValueTree::readFromData, to show both readers agree. The fixture tests place units in a
 * PlexionAudioProcessor, load presets through loadUnitPreset, and check both what changes and what
 * must stay as it was. The last test checks the tempo the processor publishes after an audio
 * block.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/UnitPresetFormat.h"

using namespace StateKeys;

namespace
{
// Copies the block into a vector, so EXPECT_EQ can compare whole byte sequences and print them on
// failure.
std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData());
    return {p, p + block.getSize()};
}

// Trees nested levels deep, one child each: type "a", no properties.
std::vector<juce::uint8> nested (int levels)
{
    // Each level adds three bytes, and each level but the last adds two more, so nested (3) is 3 *
    // 3 + 2 * 2 + 1 = 14 bytes and nested (200000) is 999999 bytes.
    std::vector<juce::uint8> bytes;
    for (int i = 0; i < levels; ++i)
    {
        bytes.insert (bytes.end(), {'a', 0, 0});
        // Every level above the last is followed by the next level's bytes as its one child; the
        // last level closes the tree.
        if (i + 1 < levels)
            bytes.insert (bytes.end(), {1, 1});
        else
            bytes.push_back (0);
    }
    return bytes;
}

// Takes pointer and size from the block, so tests read through the same entry point as the
// raw-byte cases below.
juce::ValueTree readBlock (const juce::MemoryBlock& block) { return UnitPresetFormat::read (block.getData(), block.getSize()); }

struct UnitPresetTest : ::testing::Test
{
    // Declared before the processor, so it is constructed first and destroyed last.
    TempDataFolder data;
    PlexionAudioProcessor p;

    // Sends the unit's state through write and read, so a test loads the same tree a saved preset
    // file would give.
    juce::ValueTree presetOf (NodeBase& unit) { return readBlock (UnitPresetFormat::write (unit.getState())); }
    juce::var paramValue (NodeBase& unit, const char* name)
    {
        // Reads the stored pValue of the named child under params, not the host parameter's
        // normalised value.
        return unit.getState().getChildWithName (params).getChildWithName (name)[pValue];
    }
};
} // namespace

// For a three-letter type the block is 3 + 1 + 2 = 6 bytes: the name, its terminating zero, and
// one zero byte for each count.
TEST (UnitPresetFormat, EmptyTreeIsItsTypeAndTwoZeroCounts)
{
    const auto block = UnitPresetFormat::write (juce::ValueTree ("LFO"));
    EXPECT_EQ (bytesOf (block), (std::vector<juce::uint8> {0x4c, 0x46, 0x4f, 0x00, 0x00, 0x00}));

    const auto tree = readBlock (block);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "LFO");
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// Covers int, both bools, double, a UTF-8 string, int64, binary data, a void property and a child.
// The last check shows JUCE's own reader turns the written bytes into the same tree.
TEST (UnitPresetFormat, EveryValueTypeRoundTrips)
{
    juce::ValueTree tree ("Kind");
    tree.setProperty ("int", -70000, nullptr);
    tree.setProperty ("yes", true, nullptr);
    tree.setProperty ("no", false, nullptr);
    tree.setProperty ("double", 0.123456789, nullptr);
    tree.setProperty ("string", juce::String (juce::CharPointer_UTF8 ("delay \xc3\xa9")), nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x00", 3)), nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    juce::ValueTree child ("child");
    child.setProperty ("x", 5, nullptr);
    tree.appendChild (child, nullptr);

    const auto block = UnitPresetFormat::write (tree);
    const auto read = readBlock (block);
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (tree)) << read.toXmlString() << tree.toXmlString();
    EXPECT_TRUE (juce::ValueTree::readFromData (block.getData(), block.getSize()).isEquivalentTo (read));
}

TEST_F (UnitPresetTest, SweepTreeRoundTripsAsJuceReadsIt)
{
    // A real unit's state, with its nested children, must read back equal through both
    // UnitPresetFormat::read and JUCE's reader.
    auto* sweep = placeUnit (p, "Sweep", 3);
    const auto block = UnitPresetFormat::write (sweep->getState());
    const auto read = readBlock (block);
    EXPECT_TRUE (read.isEquivalentTo (sweep->getState()));
    EXPECT_TRUE (read.isEquivalentTo (juce::ValueTree::readFromData (block.getData(), block.getSize())));
    EXPECT_EQ (read.getChildWithName (params).getNumChildren(), sweep->getState().getChildWithName (params).getNumChildren());
}

TEST_F (UnitPresetTest, BrokenAndCraftedBytesGiveNoTree)
{
    auto* sweep = placeUnit (p, "Sweep", 0);
    // Every prefix of a real preset, from empty up to one byte short, must be refused rather than
    // read as a partial tree.
    const auto good = UnitPresetFormat::write (sweep->getState());

    // Every truncation of a real preset.
    for (size_t n = 0; n < good.getSize(); ++n)
        EXPECT_FALSE (UnitPresetFormat::read (good.getData(), n).isValid()) << "truncated to " << n;

    // 200,000 nested children, about 1 MB (what crashes JUCE's reader).
    const auto deep = nested (200000);
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
    };
    // Each hand-made case breaks one rule: an empty type name, a name with no terminating zero, a
    // count larger than the remaining bytes or negative, a count too wide, too much depth, or a
    // value running past the end.
    const std::vector<Case> cases {
        {"nothing", {}},
        {"empty type", {0x00, 0x00, 0x00}},
        {"no terminating zero", {0x4c, 0x46, 0x4f}},
        {"property count beyond the data", {0x4c, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f}},
        {"negative child count", {0x4c, 0x00, 0x00, 0x81, 0x01}},
        {"five-byte count", {0x4c, 0x00, 0x05, 1, 0, 0, 0, 0}},
        {"five levels deep", nested (5)},
        {"value longer than the data", {'L', 0, 0x01, 0x01, 'x', 0, 0x01, 0x40, 0x04, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE (UnitPresetFormat::read (c.bytes.data(), c.bytes.size()).isValid()) << c.what;

    EXPECT_FALSE (UnitPresetFormat::read (deep.data(), deep.size()).isValid());
    const std::vector<juce::uint8> large (UnitPresetFormat::maxFileSize + 1, 'a');
    EXPECT_FALSE (UnitPresetFormat::read (large.data(), large.size()).isValid());

    // Four levels are a unit's own depth plus one; an empty-typed child ends
    // the children read so far.
    const std::vector<juce::uint8> four {'a', 0, 0, 1, 2, 'b', 0, 0, 1, 1, 'c', 0, 0, 1, 1, 'd', 0, 0, 0, 0};
    const auto tree = UnitPresetFormat::read (four.data(), four.size());
    ASSERT_TRUE (tree.isValid());
    // A count of one shows the read stops at the empty-typed child instead of refusing the whole
    // tree, while nested (5) above is refused, so the depth limit lies between four and five
    // levels.
    EXPECT_EQ (tree.getNumChildren(), 1);
}

// The preset comes from the unit in slot 5 and is loaded into the unit of the same kind in slot 2.
// Values must move across, while everything tied to slot 2 stays put.
TEST_F (UnitPresetTest, LoadTakesValuesAndKeepsSlotJacksCablesAndHostParameters)
{
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* tessaly = placeUnit (p, "Tessaly", 2);
    auto* other = placeUnit (p, "Tessaly", 5);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *tessaly, "delay"));

    // A preset saved from the unit in slot 5 with other values.
    setUnitParameter (*other, 0, 1.2f);
    setUnitParameter (*other, 1, 0.5f);
    const auto preset = presetOf (*other);

    // These snapshots hold what loading must leave alone: the slot property, a deep copy of the io
    // subtree, the first host parameter index, and the slot 5 unit's host value.
    const auto slotBefore = tessaly->getState()[nodeSlot];
    const auto ioBefore = tessaly->getState().getChildWithName (io).createCopy();
    const int first = tessaly->getFirstHostParameter();
    const auto neighbourValue =
        static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (other->getFirstHostParameter()))->getValue();

    ASSERT_TRUE (p.loadUnitPreset (*tessaly, preset).wasOk());

    // Relies on parameter 0 being the one stored as "delay"; its host parameter must show the same
    // value in normalised form.
    EXPECT_NEAR ((double) paramValue (*tessaly, "delay"), 1.2, 1e-6);
    EXPECT_NEAR (tessaly->getParameterValue (1), 0.5f, 1e-6f);
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (first))->getValue(),
                 normalisedParameterValue (*tessaly, 0, 1.2f), 1e-6f);
    EXPECT_EQ (tessaly->getFirstHostParameter(), first);
    EXPECT_EQ (tessaly->getState()[nodeSlot], slotBefore);
    EXPECT_TRUE (tessaly->getState().getChildWithName (io).isEquivalentTo (ioBefore));
    // The cable patched before the load still runs from the LFO's jack to this unit's delay jack.
    EXPECT_EQ (jackOf (p, *tessaly, "delay")->getConnected(), jackOf (p, *lfo, "normalRate"));
    // Loading must not write into the neighbouring unit's host parameters.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (other->getFirstHostParameter()))->getValue(),
               neighbourValue);

    // Automation of the unit's host parameter still reaches it.
    setUnitParameter (*tessaly, 1, 0.25f);
    EXPECT_NEAR (tessaly->getParameterValue (1), 0.25f, 1e-6f);
}

// Each refused load must return the exact message and leave the LFO's state equivalent to the copy
// taken before.
TEST_F (UnitPresetTest, ForeignAndMismatchedPresetsAreRefusedUntouched)
{
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* sweep = placeUnit (p, "Sweep", 3);
    const auto lfoBefore = lfo->getState().createCopy();

    auto sweepPreset = presetOf (*sweep);
    auto renamed = presetOf (*lfo);
    // "renamed" keeps the first parameter's properties under the type "stranger", so only the name
    // differs; "missing" below drops that parameter instead.
    auto firstParam = renamed.getChildWithName (params).getChild (0);
    juce::ValueTree stranger ("stranger");
    stranger.copyPropertiesFrom (firstParam, nullptr);
    renamed.getChildWithName (params).removeChild (0, nullptr);
    renamed.getChildWithName (params).addChild (stranger, 0, nullptr);
    auto missing = presetOf (*lfo);
    missing.getChildWithName (params).removeChild (0, nullptr);
    // A 300-letter kind followed by a control character; the expected message shows it cut to its
    // first 64 letters.
    juce::ValueTree longKind (juce::String::repeatedString ("x", 300) + "\x01");

    struct Case
    {
        const char* what;
        juce::ValueTree preset;
        juce::String message;
    };
    const std::vector<Case> cases {
        {"other kind", sweepPreset, "This is a preset for Sweep module, not for this one."},
        {"no tree", {}, "This file is not a unit preset."},
        {"long kind", longKind, "This is a preset for " + juce::String::repeatedString ("x", 64) + " module, not for this one."},
        {"renamed parameter", renamed, "This preset does not fit this module."},
        {"missing parameter", missing, "This preset does not fit this module."},
    };
    for (const auto& c : cases)
    {
        const auto result = p.loadUnitPreset (*lfo, c.preset);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        EXPECT_TRUE (lfo->getState().isEquivalentTo (lfoBefore)) << c.what;
    }
}

// One preset loaded into two Chargers must give each unit its own jacks, not jacks shared through
// the file.
TEST_F (UnitPresetTest, TwoUnitsLoadedFromOneFileKeepTheirOwnJacks)
{
    auto* a = placeUnit (p, "Charger", 0);
    auto* b = placeUnit (p, "Charger", 3);
    const auto preset = presetOf (*a);
    ASSERT_TRUE (p.loadUnitPreset (*a, preset).wasOk());
    ASSERT_TRUE (p.loadUnitPreset (*b, preset).wasOk());
    EXPECT_NE (jackOf (p, *a, "drive"), jackOf (p, *b, "drive"));

    // After a save and restore both units are still there with their jacks.
    juce::MemoryBlock state;
    // A save and restore through the processor's own state must rebuild both units; six is the
    // jack count the test expects with just these two Chargers placed.
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (p.getNodeInSlot (0), nullptr);
    ASSERT_NE (p.getNodeInSlot (3), nullptr);
    EXPECT_EQ (p.getNodeInSlot (3)->getName(), "Charger");
    EXPECT_EQ (p.getJacks().size(), 6u);
}

TEST (TempoPublishing, TheLastBlocksTempoIsReadableOffTheAudioThread)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    TestPlayHead head;
    head.info.setBpm (90.0);
    p.setPlayHead (&head);
    // Before any block the tempo reads 120; after one block with the play head at 90 BPM it reads
    // 90.
    EXPECT_EQ (p.getTempo(), 120.0);
    runSilentBlocks (p, 1, 64);
    EXPECT_EQ (p.getTempo(), 90.0);
    // The play head is a local that is destroyed before the processor, so it is detached first.
    p.setPlayHead (nullptr);
}
