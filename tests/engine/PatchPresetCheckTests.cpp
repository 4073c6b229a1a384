/*
 * Checks that a patch preset is examined whole before it can change the board. A fixture captures
 * the processor's saved state and builds binary blocks from hand-written XML. Malformed,
 * mismatched or very deeply nested data must fail both the static check and a load from file,
 * while slot 4 keeps its Gain. A program loaded by its file becomes current only if it loads. A
 * saved board edited by hand with comments and a CDATA section still loads with its parameter
 * value intact.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
struct PatchPresetCheckTest : ::testing::Test
{
    TempDataFolder data;
    PlexionAudioProcessor p;

    // Lays out a block as the processor's saved state does: a header int, an int length counting
    // the UTF-8 bytes plus the terminating zero, the text, then that zero byte. For example,
    // "<Plexion/>" is 10 bytes, so the length field holds 11.
    static juce::MemoryBlock binaryXml (const juce::String& text)
    {
        juce::MemoryBlock block;
        // Passing false makes the stream write from the start of the block rather than append to
        // what it holds.
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        out.flush();
        return block;
    }

    juce::MemoryBlock boardState()
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
};
} // namespace

TEST_F (PatchPresetCheckTest, RefusesWhatWouldBreakTheBoardBeforeTouchingIt)
{
    placeUnit (p, "Gain", 4);
    const auto good = boardState();
    // Baseline: a board the processor saved itself passes, so each later failure comes from its
    // case's flaw alone.
    ASSERT_TRUE (PlexionAudioProcessor::checkPatchPreset (good.getData(), (int) good.getSize()).wasOk());

    // Quoted "/>" must not hide the nesting from the check.
    std::string deepText = "<Plexion><nodes>";
    // These are 100000 unclosed elements, each with an attribute whose value is "/>". A scan that
    // took that text for a self-closing end would see no depth at all.
    for (int i = 0; i < 100000; ++i)
        deepText += "<a x=\"/>\">";
    const juce::String deepXml (deepText);
    // Keeps only the first half of a valid state.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock badMagic (good);
    // Flips the lowest bit of the first header byte, so only the header differs from a valid
    // state.
    static_cast<char*> (badMagic.getData())[0] ^= 1;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases {
        {"nothing", {}},
        {"truncated", truncated},
        {"wrong magic", badMagic},
        {"deep nesting, 700 KB", binaryXml (deepXml)},
        {"other root", binaryXml ("<Other><nodes/></Other>")},
        {"no nodes", binaryXml ("<Plexion/>")},
        {"unknown kind", binaryXml ("<Plexion><nodes><Bogus node_slot=\"1\"/></nodes></Plexion>")},
        {"slot 42", binaryXml ("<Plexion><nodes><Gain node_slot=\"42\"/></nodes></Plexion>")},
        {"negative slot", binaryXml ("<Plexion><nodes><Gain node_slot=\"-1\"/></nodes></Plexion>")},
        {"no slot", binaryXml ("<Plexion><nodes><Gain/></nodes></Plexion>")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE (PlexionAudioProcessor::checkPatchPreset (c.bytes.getData(), (int) c.bytes.getSize()).failed()) << c.what;

    // Loading any of them as a file leaves the board as it was.
    const auto file = data.folder.getChildFile ("broken.pxpat");
    for (const auto& c : cases)
    {
        // The empty case may report a failed write; loading a missing or empty file must still
        // fail.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()) || c.bytes.isEmpty());
        EXPECT_TRUE (p.loadPatchPreset (file, false).failed()) << c.what;
        // The board is unchanged: the Gain placed in slot 4 before any load is still there.
        ASSERT_NE (p.getNodeInSlot (4), nullptr) << c.what;
        EXPECT_EQ (p.getNodeInSlot (4)->getName(), "Gain") << c.what;
    }

    // The host's own restore survives the deep document too.
    const auto deep = binaryXml (deepXml);
    // There is no assertion here: the test passes as long as restoring the deep document returns
    // at all.
    p.setStateInformation (deep.getData(), (int) deep.getSize());
}

TEST_F (PatchPresetCheckTest, AProgramLoadedByItsFileChecksItAndBecomesCurrent)
{
    placeUnit (p, "Gain", 2);
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    // a.pxpat sorts first, so it is program 0 and holds text that is no preset; b.pxpat, a valid
    // board, is program 1.
    ASSERT_TRUE (factory.getChildFile ("a.pxpat").replaceWithText ("not a preset"));
    const auto good = boardState();
    ASSERT_TRUE (factory.getChildFile ("b.pxpat").replaceWithData (good.getData(), good.getSize()));

    p.refreshPresetList();
    ASSERT_EQ (p.getNumPrograms(), 2);
    // With the second argument true, a successful load makes its program current, here index 1.
    ASSERT_TRUE (p.loadPatchPreset (factory.getChildFile ("b.pxpat"), true).wasOk());
    EXPECT_EQ (p.getCurrentProgram(), 1);

    // The failed load changes neither the current program nor the board: slot 2 still holds its
    // unit.
    EXPECT_TRUE (p.loadPatchPreset (factory.getChildFile ("a.pxpat"), true).failed());
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_NE (p.getNodeInSlot (2), nullptr);
}

TEST_F (PatchPresetCheckTest, AHandEditedPresetWithCommentsAndACdataSectionLoads)
{
    // A board saved by the program, then edited by hand: comments before the
    // root, between the units and inside one, and a CDATA section of notes.
    auto* gain = placeUnit (p, "Gain", 4);
    placeUnit (p, "LFO", 25);
    setUnitParameter (*gain, 0, -0.5f);
    const auto saved = boardState();
    const auto expectedPan =
        (double) gain->getStateForSaving().getChildWithName (StateKeys::params).getChild (0)[StateKeys::pValue];
    ASSERT_NEAR (expectedPan, -0.5, 1e-6);

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    auto text = xml->toString();
    ASSERT_TRUE (text.contains ("<nodes>") && text.contains ("<Gain "));
    // The comment inside nodes holds tag-like text "<Gain> & <LFO>", and the CDATA section holds
    // raw "<" and "&". A check that scanned markup without knowing comments and CDATA would refuse
    // the file.
    text = text.replace ("<Plexion", "<!-- edited by hand -->\n<Plexion")
               .replace ("<nodes>", "<nodes><!-- the units: <Gain> & <LFO> --><![CDATA[ notes < & > ]]>")
               .replace ("<io>", "<!-- jacks --><io>");

    const auto file = data.folder.getChildFile ("edited.pxpat");
    const auto bytes = binaryXml (text);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // A fresh processor is used, so the units found afterwards can only come from the file.
    PlexionAudioProcessor loader;
    const auto result = loader.loadPatchPreset (file, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_NE (loader.getNodeInSlot (4), nullptr);
    ASSERT_NE (loader.getNodeInSlot (25), nullptr);
    EXPECT_EQ (loader.getNodeInSlot (4)->getName(), "Gain");
    EXPECT_EQ (loader.getNodeInSlot (25)->getName(), "LFO");
    EXPECT_EQ ((double) loader.getNodeInSlot (4)
                   ->getStateForSaving()
                   .getChildWithName (StateKeys::params)
                   .getChild (0)[StateKeys::pValue],
               expectedPan);
}
