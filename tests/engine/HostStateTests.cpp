/*
 * Tests of how the processor writes its state to bytes and reads it back. Most tests build a board
 * with placeUnit, take bytes with saveState and feed them to another or the same processor through
 * restore. They then check the units, parameters and jacks, or that a second save gives the same
 * bytes. Other tests feed damaged, truncated, oversized or random bytes. These must be refused, or
 * at least must not break later processing. The rest check the node list edge cases, modulation
 * ids and which form a restored value is saved in.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/audio/GainNode.h"

using namespace StateKeys;

namespace
{
// Passes the whole block to setStateInformation, the host's entry point, with its size narrowed to
// int as that call takes it.
void restore (PlexionAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Counts only the nodes that are not placeholders, so an empty board gives 0 even though getNodes
// may still list placeholder entries.
int countUnits (PlexionAudioProcessor& p)
{
    int n = 0;
    for (auto* node : p.getNodes())
        n += node->isPlaceholder() ? 0 : 1;
    return n;
}
} // namespace

TEST (HostState, ByteFormat)
{
    PlexionAudioProcessor p;
    placeUnit (p, "Gain", 3);
    const auto block = saveState (p);
    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The layout is a 4-byte tag, a 4-byte little-endian length, the text, then one zero byte, so
    // the stored length is the size minus 9; a 100-byte block stores 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // The text runs from byte 8 for the stored length, stopping before the trailing zero.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion>")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The root holds one PARAM element per host parameter, 301 of them, then the single nodes
    // element.
    EXPECT_EQ (xml->getNumChildElements(), 302) << "301 PARAM elements, then nodes";
    const auto* nodesElement = xml->getChildByName ("nodes");
    ASSERT_NE (nodesElement, nullptr);
    const auto* gain = nodesElement->getChildByName ("Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getIntAttribute ("node_slot"), 3);
    // A parameter's value attribute is the tenth one written on its element.
    EXPECT_EQ (gain->getChildByName ("params")->getChildByName ("pan")->getAttributeName (9), "p_value");
    // An unpatched input stores "-1" as its connection.
    EXPECT_EQ (gain->getChildByName ("io")->getChildByName ("pan")->getStringAttribute ("i_connected_to"), "-1");

    // The live "nodes" child stays empty outside a save.
    EXPECT_EQ (p.getParameterState().state.getChildWithName (nodes).getNumChildren(), 0);
}

TEST (HostState, SaveRestoreSaveIsStable)
{
    PlexionAudioProcessor source;
    // Both processors are prepared the same way so that restored units run with the same sample
    // rate and block size.
    source.prepareToPlay (48000.0, 128);
    auto* lfo = placeUnit (source, "LFO", 0);
    auto* gain = placeUnit (source, "Gain", 12);
    placeUnit (source, "Gain", 30);
    setUnitParameter (*gain, GainNode::gain, 1.25f);
    setUnitParameter (*lfo, 1, 7.5f);
    // Patches the LFO's doubleRate output into the Gain's gain input, so the restore must also
    // rebuild the cable.
    patchCable (*jackOf (source, *lfo, "doubleRate"), *jackOf (source, *gain, "gain"));
    const auto first = saveState (source);

    PlexionAudioProcessor restored;
    restored.prepareToPlay (48000.0, 128);
    restore (restored, first);

    ASSERT_EQ (countUnits (restored), 3);
    auto* lfo2 = restored.getNodeInSlot (0);
    auto* gain2 = restored.getNodeInSlot (12);
    ASSERT_NE (lfo2, nullptr);
    ASSERT_NE (gain2, nullptr);
    EXPECT_EQ (lfo2->getName(), "LFO");
    EXPECT_EQ (restored.getNodeInSlot (30)->getName(), "Gain");
    EXPECT_FLOAT_EQ (gain2->getParameterValue (GainNode::gain), 1.25f);
    EXPECT_FLOAT_EQ (lfo2->getParameterValue (1), 7.5f);
    // The restored unit is bound to the same host parameters as the source unit.
    EXPECT_EQ (gain2->getFirstHostParameter(), gain->getFirstHostParameter());
    // The host parameter's name gives slot index 12 as slot13.
    EXPECT_EQ (restored.getHostParameter (4)->getName (100), "slot13 - gain");
    EXPECT_EQ (jackOf (restored, *gain2, "gain")->getIdString(), jackOf (source, *gain, "gain")->getIdString());
    // The cable comes back, so the Gain's first input is the LFO's doubleRate jack in the restored
    // board.
    EXPECT_EQ (gain2->getInputJack (0), jackOf (restored, *lfo2, "doubleRate"));

    const auto second = saveState (restored);
    // Save, restore and save again yields identical bytes, and so does a second restore of those
    // bytes.
    EXPECT_EQ (first, second);
    restore (restored, second);
    EXPECT_EQ (saveState (restored), second);
}

TEST (HostState, EmptyBoardRoundTrip)
{
    PlexionAudioProcessor p;
    placeUnit (p, "Gain", 0);
    PlexionAudioProcessor empty;
    // Restoring an empty board's state removes the unit placed before and clears every generic
    // parameter's display name.
    restore (p, saveState (empty));
    EXPECT_EQ (countUnits (p), 0);
    for (int i = 0; i < numGenericParameters; ++i)
        ASSERT_EQ (p.getHostParameter (i)->getDisplayName(), "");
}

TEST (HostState, InvalidBytesLeaveTheBoardAndTheValues)
{
    PlexionAudioProcessor p;
    placeUnit (p, "Gain", 0);
    auto* bypass = p.getHostParameter (masterBypassIndex);
    bypass->setValueNotifyingHost (0.3f);
    auto valid = saveState (p);

    auto zeroLength = valid;
    // Zeroes all four length bytes, so the header claims no text at all.
    static_cast<char*> (zeroLength.getData())[4] = 0;
    static_cast<char*> (zeroLength.getData())[5] = 0;
    static_cast<char*> (zeroLength.getData())[6] = 0;
    static_cast<char*> (zeroLength.getData())[7] = 0;

    // An empty block, the header alone, a zero stored length, a root that is not Plexion, and text
    // that is not XML; each must be refused.
    const std::vector<juce::MemoryBlock> cases {juce::MemoryBlock(), juce::MemoryBlock (valid.getData(), 8), zeroLength,
                                                binaryXml ("<Other/>"), binaryXml ("no xml here")};
    for (const auto& c : cases)
    {
        // The board and the bypass value are set again before every case, so a case that wrongly
        // changed them cannot hide a later one.
        placeUnit (p, "Gain", 0);
        bypass->setValueNotifyingHost (0.3f);
        restore (p, c);
        EXPECT_EQ (countUnits (p), 1);
        // The cast reaches getValue through the base parameter class; the output names the case by
        // its size.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (bypass)->getValue(), 0.3f) << c.getSize();
    }

    // A stored length beyond the data is cut at the end of the data.
    auto longer = valid;
    // Byte 7 is the top byte of the little-endian length, so the stored length becomes at least
    // 0x40 << 24 = 1073741824 bytes.
    static_cast<char*> (longer.getData())[7] = 0x40;
    restore (p, longer);
    EXPECT_EQ (countUnits (p), 1);
}

// The bound is on the bytes the host hands over: 4 MB (4 × 1024 × 1024
// bytes, the size a save refuses to go beyond, so that what is saved can be
// read back). A saved state padded with zeros (after its stored length, where
// the reader stops) to exactly the bound loads; one byte more is refused and
// leaves the board as it was.
TEST (HostState, AStateOverTheSizeBoundIsRefused)
{
    // 4194304 bytes.
    constexpr size_t bound = 4 * 1024 * 1024;

    PlexionAudioProcessor source;
    placeUnit (source, "Sweep", 4);
    const auto sweep = saveState (source);

    PlexionAudioProcessor p;
    placeUnit (p, "Gain", 0);
    p.getHostParameter (masterBypassIndex)->setValueNotifyingHost (0.3f);
    // The state to expect when a restore is refused.
    const auto before = saveState (p);

    struct Case
    {
        size_t size;
        bool loads;
    };
    for (const auto& c : {Case {bound + 1, false}, Case {bound, true}})
    {
        SCOPED_TRACE (c.size);
        auto padded = sweep;
        // Grows the Sweep's state with zero bytes; these come after the stored length, so a reader
        // that takes the bytes reads the same text.
        padded.ensureSize (c.size, true);
        ASSERT_EQ (padded.getSize(), c.size);
        restore (p, padded);
        // A refused restore must leave the board saving exactly as before; an accepted one must
        // save the Sweep's bytes.
        EXPECT_TRUE (saveState (p) == (c.loads ? sweep : before)) << (c.loads ? "the Sweep's state loads" : "the board changed");
    }
}

TEST (HostState, NodeListEdgeCases)
{
    const juce::String gain3 = "<Gain node_slot=\"3\"/>";
    struct Case
    {
        const char* nodesXml;
        std::vector<int> slots;
    };
    // Each case gives the nodes children and the slots the test expects to be occupied afterwards.
    // An unknown tag or a lowercase "gain" is skipped. A missing node_slot lands in slot 0, and
    // 42, -1 or "x" places nothing. A slot written as " 19 " is read as 19.
    const Case cases[] = {
        {"<Gain node_slot=\"3\"/><NoSuchUnit node_slot=\"4\"/>", {3}},
        {"<gain node_slot=\"3\"/><KalMuro node_slot=\"5\"/>", {}},
        {"<Gain/>", {0}},
        {"<Gain node_slot=\"42\"/><Gain node_slot=\"-1\"/><Gain node_slot=\"x\"/>", {}},
        {"<Gain node_slot=\"20\"/><Gain node_slot=\" 19 \"/>", {19}},
        {"<LFO node_slot=\"7\"/><Gain node_slot=\"8\"/><Dispatcher node_slot=\"6\"/>", {6, 8}},
        {"<LFO node_slot=\"7\"/><Gain node_slot=\"7\"/>", {7}},
    };
    for (const auto& c : cases)
    {
        PlexionAudioProcessor p;
        const auto text =
            juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion><nodes>") + c.nodesXml + "</nodes></Plexion>";
        // The text is built in full for each case, including the XML declaration a save writes.
        restore (p, binaryXml (text.toStdString()));
        std::vector<int> slots;
        // Collects the occupied slots in ascending order, so the comparison does not depend on the
        // children's order.
        for (int s = 0; s < numSlots; ++s)
            if (p.getNodeInSlot (s) != nullptr)
                slots.push_back (s);
        EXPECT_EQ (slots, c.slots) << c.nodesXml;
    }

    PlexionAudioProcessor p;
    // This document has no XML declaration, and it still loads.
    restore (p, binaryXml ("<Plexion><nodes><LFO node_slot=\"7\"/><Gain node_slot=\"7\"/></nodes></Plexion>"));
    EXPECT_EQ (p.getNodeInSlot (7)->getName(), "Gain") << "the later child wins";
}

TEST (HostState, DocumentWithoutNodesStillSavesUnits)
{
    PlexionAudioProcessor p;
    // A restore from a document with no nodes element must still leave a board whose later units
    // are saved.
    restore (p, binaryXml ("<Plexion/>"));
    placeUnit (p, "Gain", 2);
    PlexionAudioProcessor other;
    restore (other, saveState (p));
    EXPECT_NE (other.getNodeInSlot (2), nullptr);
}

TEST (HostState, DamagedTreesAreSafe)
{
    // Out-of-range "p_id"s and junk values must not be used as indices.
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    // The p_id values 100000, -7 and 300 lie outside the host parameter range. The min and max are
    // equal and the value is "nan". The jack id and its connection are not numbers.
    restore (p, binaryXml ("<Plexion><nodes><Gain node_slot=\"1\"><params><pan p_id=\"100000\" p_min=\"5\" p_max=\"5\" "
                           "p_value=\"nan\"/><gain p_id=\"-7\"/><invert p_id=\"300\"/></params><io><gain i_id=\"zz\" "
                           "i_connected_to=\"also-bad\" i_is_input=\"1\"/></io></Gain></nodes></Plexion>"));
    auto* gain = p.getNodeInSlot (1);
    ASSERT_NE (gain, nullptr);
    // The master bypass parameter keeps its name, so no bad p_id renamed it.
    EXPECT_EQ (p.getHostParameter (masterBypassIndex)->getName (100), "master_bypass");
    // The Gain is bound from host parameter 0 rather than from an index read out of the damaged
    // tree.
    EXPECT_EQ (gain->getFirstHostParameter(), 0);
    juce::AudioBuffer<float> buffer (4, 64);
    buffer.clear();
    // Processing a block after the damaged restore must run without fault.
    runBlock (p, buffer);
}

TEST (HostState, GarbageNeverCrashesAndAValidStateStillLoads)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 32);
    placeUnit (p, "Gain", 0);
    placeUnit (p, "LFO", 4);
    const auto valid = saveState (p);

    // A fixed seed makes the 300 cases the same on every run.
    juce::Random random (1234);
    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock junk;
        // Every third case truncates the valid state at a random length below its full size; the
        // others overwrite 20 random bytes with random values.
        if (i % 3 == 0)
        {
            junk = valid;
            junk.setSize ((size_t) random.nextInt ((int) valid.getSize()));
        }
        else
        {
            junk = valid;
            for (int k = 0; k < 20; ++k)
                static_cast<char*> (junk.getData())[random.nextInt ((int) junk.getSize())] = (char) random.nextInt (256);
        }
        restore (p, junk);
        juce::AudioBuffer<float> buffer (4, 32);
        buffer.clear();
        runBlock (p, buffer);
    }

    // After all the junk, the valid state must still load in full and save back to the same bytes.
    restore (p, valid);
    EXPECT_EQ (countUnits (p), 2);
    EXPECT_EQ (saveState (p), valid);
}

TEST (NodeState, ModulationIdNamesOnlyAnInputJack)
{
    // Builds the default tree for a unit named Test with four parameters and two jacks, level as
    // an input and out as an output; depth names "level" as its modulation jack.
    const auto tree = buildDefaultState ("Test",
                                         {
                                             {"level", 0.0, 1.0, 0.0},
                                             {"out", 0.0, 1.0, 0.0},
                                             {"depth", 0.0, 1.0, 0.0, 0.0, 1.0, {}, "level"},
                                             {"mix", 0.0, 1.0, 0.0},
                                         },
                                         {{"level", true}, {"out", false}});
    const auto ioTree = tree.getChildWithName (io);
    // The input jack's id that the modulation ids below are expected to hold.
    const auto inputId = ioTree.getChildWithName ("level")[iId].toString();
    const std::pair<const char*, juce::String> cases[] = {
        {"level", inputId}, // same-named input
        {"out", {}}, // a same-named output is no modulation input
        {"depth", inputId}, // named input
        {"mix", {}}, // no jack
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (tree.getChildWithName (params).getChildWithName (name)[pModId].toString(), expected) << name;
}

TEST (HostState, AStateWithSomeParametersSavesTheSameBytesTwice)
{
    // The host parameters the document leaves out are added to the saved
    // state without a value; the next restore must keep them where they are.
    PlexionAudioProcessor p;
    // Only host parameters 299 and 40 are given values; the rest are absent from the document.
    restore (p, binaryXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion><PARAM id=\"299\" value=\"0.75\"/>"
                           "<PARAM id=\"40\" value=\"0.25\"/><nodes><Gain node_slot=\"3\"/></nodes></Plexion>"));
    const auto first = saveState (p);
    restore (p, first);
    EXPECT_EQ (saveState (p), first);
    // The given value survives the save and the second restore.
    EXPECT_FLOAT_EQ (p.getHostParameter (299)->get(), 0.75f);
}

TEST (HostState, AHostValueSetWhileTheUnitIsNotListeningReachesItOnceItListens)
{
    // Hosts automate outside the callback lock, so a value can land while a
    // unit is not listening (released, or bound but not yet listening). Once
    // it listens again it takes the host's value, and the state then comes
    // back the same byte for byte.
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto* gain = placeUnit (p, "Gain", 3);
    ASSERT_NE (gain, nullptr);

    // With resources released, the unit does not listen while the host sets the gain.
    p.releaseResources();
    setUnitParameter (*gain, GainNode::gain, 1.5f);
    // After the unit is prepared again, it must take the 1.5 that the host set.
    p.prepareToPlay (48000.0, 64);

    EXPECT_FLOAT_EQ (gain->getParameterValue (GainNode::gain), 1.5f);
    const auto saved = saveState (p);
    PlexionAudioProcessor restored;
    restore (restored, saved);
    // The restored processor saves the same bytes as the source.
    EXPECT_EQ (saveState (restored), saved);
}

// A value still the one a restore read is saved in the form it was stored in
// ("0.3" stays "0.3"); one changed since is saved as it is now, whether the
// host or the editor changed it, and whether the change was told or not.
TEST (HostState, ASaveWritesARestoredValueAsItIsNow)
{
    struct Case
    {
        const char* what;
        // The change made to host parameter 120 after the restore.
        std::function<void (PXAudioParameterFloat&)> change;
        // The value text expected in the saved PARAM element.
        const char* saved;
    };
    const Case cases[] = {
        {"unchanged", [] (PXAudioParameterFloat&) {}, "0.3"},
        {"set by the host", [] (PXAudioParameterFloat& p) { p.setValueNotifyingHost (0.75f); }, "0.75"},
        {"set without a notice",
         [] (PXAudioParameterFloat& p) { static_cast<juce::AudioProcessorParameter&> (p).setValue (0.5f); }, "0.5"},
        {"set back to the stored value",
         [] (PXAudioParameterFloat& p)
         {
             // Set away and back, the value counts as unchanged, so the stored "0.3" is written
             // again.
             p.setValueNotifyingHost (0.75f);
             p.setValueNotifyingHost (0.3f);
         },
         "0.3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlexionAudioProcessor p;
        restore (p, binaryXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion><PARAM id=\"120\" value=\"0.3\"/>"
                               "<PARAM id=\"121\" value=\"0.3\"/><nodes/></Plexion>"));
        c.change (*p.getHostParameter (120));
        const auto saved = saveState (p);
        // Reads the saved block back into XML with the library's own reader for processor state.
        const auto root = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (root, nullptr);
        juce::String changed, untouched;
        for (auto* param : root->getChildWithTagNameIterator ("PARAM"))
        {
            if (param->getStringAttribute ("id") == "120")
                changed = param->getStringAttribute ("value");
            if (param->getStringAttribute ("id") == "121")
                untouched = param->getStringAttribute ("value");
        }
        EXPECT_EQ (changed, c.saved);
        // Parameter 121 is never touched, so it keeps its stored text in every case.
        EXPECT_EQ (untouched, "0.3");
    }
}
