// Inputs from outside that once hung, crashed or poisoned the plug-in: each is
// refused with the board unchanged, or loads cleanly and plays finite audio.
// One that hangs again ends the run (the test program's watch of stuck tests).

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/UnitPresetFormat.h"
#include "kit/standalone/KRSettingsFile.h"
#include "testing/TestBoards.h"

using namespace StateKeys;

namespace
{
// Every parameter of every placed unit, with its stored tree.
struct StoredParameter
{
    // The unit whose params tree holds this child. index is the child's position in that tree, and
    // tree is the stored child itself, from which the tests read p_value, p_min and p_max.
    NodeBase* unit;
    int index;
    juce::ValueTree tree;
};

// Walks getNodes in its own order and skips placeholders. For each other unit it takes every child
// of the params subtree, in child order. A unit with no params child adds nothing, because the
// invalid tree returned by getChildWithName has zero children.
std::vector<StoredParameter> storedParameters (PlexionAudioProcessor& p)
{
    std::vector<StoredParameter> result;
    for (auto* unit : p.getNodes())
    {
        if (unit->isPlaceholder())
            continue;
        const auto paramsTree = unit->getState().getChildWithName (params);
        for (int i = 0; i < paramsTree.getNumChildren(); ++i)
            result.push_back ({unit, i, paramsTree.getChild (i)});
    }
    return result;
}

// Prefixed to most test states. The settings-file test writes its own declaration followed by a
// newline.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Runs four 64-sample blocks of a 0.9-amplitude sine on four channels and returns false at the
// first non-finite output sample. The buffer is refilled before each block, so one block's output
// never becomes the next block's input. The phase carries on across blocks: block 1, sample 0 uses
// sin(0.05 * 64) = sin(3.2).
bool playsFinite (PlexionAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (4, 64);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.05f * (float) (block * 64 + i)));
        runBlock (p, buffer);
        // Only the first two channels are checked for finite output, although all four were
        // filled.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite (buffer.getSample (ch, i)))
                    return false;
    }
    return true;
}

// A board of 14 Pressure units, the case a miscounted nesting check refused.
void buildBoard (PlexionAudioProcessor& p)
{
    // The 64-sample block size matches the buffer that playsFinite runs.
    p.prepareToPlay (48000.0, 64);
    // Puts a Pressure every three columns of every row, at slot row * numBoardColumns + column. It
    // stops once column + 3 would pass numBoardColumns, so a unit starts only where three columns
    // remain in the row.
    for (int row = 0; row < numBoardRows; ++row)
        for (int column = 0; column + 3 <= numBoardColumns; column += 3)
            placeUnit (p, "Pressure", row * numBoardColumns + column);
    // The LFO goes in the first row, at the second slot from the end.
    placeUnit (p, "LFO", numBoardColumns - 2);
}

// One outside state. what labels failures. bytes are handed unchanged to setStateInformation, or
// written as a preset file. loads says whether the state must be accepted, or refused with the
// board unchanged.
struct StateCase
{
    const char* what;
    juce::MemoryBlock bytes;
    bool loads;
};

// Later tests index this list directly: 7 is the Palette range case, 8 the non-finite values and
// 10 the crossed cables. Reordering the entries or inserting one before them changes what those
// tests check.
std::vector<StateCase> stateCases()
{
    // high_gain is far above its range (the tests expect 16 as its top), and low_freq is a double
    // far below any float.
    const auto palette = declaration + "<Plexion><nodes><Palette node_slot=\"0\"><params><high_gain p_value=\"5000\"/>"
                                       "<low_freq p_value=\"-1e300\"/></params></Palette></nodes></Plexion>";
    // NaN appears both as a host-level PARAM (id 300) and in a unit's gain, and pan holds
    // infinity.
    const auto nonFinite = declaration + "<Plexion><PARAM id=\"300\" value=\"nan\"/><nodes><Gain node_slot=\"0\"><params>"
                                         "<gain p_value=\"nan\"/><pan p_value=\"inf\"/></params></Gain></nodes></Plexion>";
    // The exponent cannot fit an int. It appears both on host parameter 0 and on the Sweep's
    // cutoff.
    const auto hugeExponent = declaration + "<Plexion><PARAM id=\"0\" value=\"9e33403404540\"/><nodes><Sweep "
                                            "node_slot=\"0\"><params><cutoff p_value=\"9e33403404540\"/></params>"
                                            "</Sweep></nodes></Plexion>";
    // The doubleRate jack's own id and its peer are the same 32 'a's, which makes a cable to
    // itself. Two units claim slot 0, and a Tessaly is placed at slot 40.
    const auto crossedCables = declaration + "<Plexion><nodes><LFO node_slot=\"0\"><io><doubleRate i_id=\"" +
                               std::string (32, 'a') + "\" i_connected_to=\"" + std::string (32, 'a') +
                               "\"/></io></LFO><Gain node_slot=\"0\"/><Gain node_slot=\"19\"/>"
                               "<Tessaly node_slot=\"40\"/></nodes></Plexion>";
    // A valid small state in binary form, with its last 20 bytes cut off so it ends early.
    auto truncated = binaryXml (declaration + "<Plexion><nodes><Gain node_slot=\"0\"/></nodes></Plexion>");
    truncated.setSize (truncated.getSize() - 20);

    // The first seven entries must be refused and the last four must load. The first nests 100000
    // opening tags, each preceded by an empty comment.
    return {
        {"comments hide the nesting from the old check",
         binaryXml (declaration + "<Plexion>" + repeat ("<!----><a>", 100000) + repeat ("</a>", 100000) + "</Plexion>"), false},
        {"a processing instruction followed by text", binaryXml ("<Plexion><?x?>b</Plexion>"), false},
        {"a recursive entity", binaryXml ("<!DOCTYPE a [<!ENTITY e \"x&e;\">]><Plexion>&e;</Plexion>"), false},
        {"60000 ampersands in an attribute", binaryXml ("<Plexion a=\"" + std::string (60000, '&') + ";\"/>"), false},
        {"invalid UTF-8", binaryXml ("<Plexion a=\"x\">\xf0\x9f\x98</Plexion>\xf1"), false},
        {"a reference to code point 0", binaryXml ("<Plexion a=\"&#0;\"/>"), false},
        {"a truncated state", truncated, false},
        {"a value beyond its range", binaryXml (palette), true},
        {"non-finite values", binaryXml (nonFinite), true},
        {"an exponent beyond the int range", binaryXml (hugeExponent), true},
        {"overlapping units and a cable to itself", binaryXml (crossedCables), true},
    };
}
} // namespace

// Each case starts from a fresh board built the same way. A refused state must save exactly as
// before. An accepted one must save differently, since it replaces the Pressure board. Either way
// the board must still play finite audio.
TEST (HostileInput, HostStateIsRefusedUnchangedOrLoadsCleanly)
{
    for (const auto& c : stateCases())
    {
        PlexionAudioProcessor p;
        buildBoard (p);
        const auto before = saveState (p);
        // setStateInformation takes an int size, so the block's size is narrowed here.
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        if (c.loads)
            EXPECT_NE (saveState (p), before) << c.what;
        else
            EXPECT_EQ (saveState (p), before) << c.what << ": the board changed";
        EXPECT_TRUE (playsFinite (p)) << c.what;
    }
}

// Runs the same bytes as a patch preset file in a Factory folder under the temporary data folder.
// A refused file must report an error message and leave the board as it was.
TEST (HostileInput, PatchPresetsAndProgramsAreRefusedUnchangedOrLoadCleanly)
{
    TempDataFolder data;
    const auto factory = presetsFolder().getChildFile ("Factory");
    // Creates the Factory folder so that replaceWithData can write into it.
    factory.createDirectory();
    for (const auto& c : stateCases())
    {
        PlexionAudioProcessor p;
        buildBoard (p);
        const auto before = saveState (p);
        // The same file name is overwritten for each case.
        const auto file = factory.getChildFile ("case.pxpat");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // wasOk must agree with the case's loads flag, and the error text is shown when it
        // doesn't.
        const auto result = p.loadPatchPreset (file, false);
        EXPECT_EQ (result.wasOk(), c.loads) << c.what << ": " << result.getErrorMessage();
        if (!c.loads)
        {
            // A refusal with an empty message fails, even when the board is untouched.
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.what;
            EXPECT_EQ (saveState (p), before) << c.what << ": the board changed";
        }
        EXPECT_TRUE (playsFinite (p)) << c.what;

        // As the host's program: a refused file leaves the board and the
        // current program.
        PlexionAudioProcessor program;
        // A second fresh board selects its only program. For a refused case it must save exactly
        // as it did before the selection.
        buildBoard (program);
        const auto programBefore = saveState (program);
        // Selecting program 0 below assumes there is exactly one program.
        ASSERT_EQ (program.getNumPrograms(), 1);
        program.setCurrentProgram (0);
        if (!c.loads)
        {
            EXPECT_EQ (saveState (program), programBefore) << c.what << ": the program load changed the board";
        }
        EXPECT_TRUE (playsFinite (program)) << c.what;
    }
}

// One processor is reused across the accepted cases, so each load replaces the last. After each
// load, every stored value must lie within its own stored p_min..p_max, and the master bypass host
// parameter must not be NaN.
TEST (HostileInput, LoadedValuesAreFiniteAndWithinTheirRange)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto cases = stateCases();
    for (const auto& c : cases)
    {
        if (!c.loads)
            continue;
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        for (const auto& [unit, index, child] : storedParameters (p))
        {
            const auto value = (double) child[pValue];
            // A NaN fails both comparisons, so this also catches a NaN left in p_value.
            EXPECT_TRUE (value >= (double) child[pMin] && value <= (double) child[pMax])
                << c.what << ": " << unit->getName() << " " << child.getType().toString() << " = " << value;
        }
        // Case 8 sets the host PARAM with id 300 to nan, and this check must still see a number.
        EXPECT_FALSE (std::isnan (p.getHostParameter (masterBypassIndex)->get())) << c.what;
    }

    // The two that name a value: clamped to the top of the range, and the
    // default in place of a NaN.
    p.setStateInformation (cases[7].bytes.getData(), (int) cases[7].bytes.getSize());
    // Case 7 stored high_gain as 5000, and 16 is the top it must be clamped to.
    EXPECT_EQ ((double) p.getNodeInSlot (0)->getState().getChildWithName (params).getChildWithName ("high_gain")[pValue], 16.0);
    p.setStateInformation (cases[8].bytes.getData(), (int) cases[8].bytes.getSize());
    const auto gainParams = p.getNodeInSlot (0)->getState().getChildWithName (params);
    // Case 8 stored gain as nan, so the loaded value must equal the stored default.
    EXPECT_EQ ((double) gainParams.getChildWithName ("gain")[pValue], (double) gainParams.getChildWithName ("gain")[pDefault]);

    // A saved board never carries "nan" again.
    const auto saved = saveState (p);
    // Skips the 8-byte header of JUCE's binary XML and its trailing zero byte, then searches the
    // text. An attribute whose value is nan would end in nan followed by a quote.
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9)
                      .containsIgnoreCase ("nan\""));
}

// Loads only case 10 into a processor that was never prepared and checks what it kept.
TEST (HostileInput, OverlappingUnitsAndBrokenCablesAreDropped)
{
    PlexionAudioProcessor p;
    const auto cases = stateCases();
    const auto& crossed = cases[10];
    p.setStateInformation (crossed.bytes.getData(), (int) crossed.bytes.getSize());
    // The later Gain in slot 0 replaces the LFO; the Tessaly in slot 40 would
    // run past the row's end.
    ASSERT_NE (p.getNodeInSlot (0), nullptr);
    // Both Gain and the LFO named slot 0, and the Gain is the one that remains.
    EXPECT_EQ (p.getNodeInSlot (0)->getName(), "Gain");
    EXPECT_NE (p.getNodeInSlot (19), nullptr);
    EXPECT_EQ (p.getNodeInSlot (40), nullptr);
    // The only stored cable ran from a jack to itself, so after it is dropped no jack is
    // connected.
    for (auto* jack : p.getJacks())
        EXPECT_EQ (jack->getConnected(), nullptr);
}

// A cable joins an output to an input: a stored cable between two inputs or
// two outputs is dropped, whatever else the state holds.
TEST (HostileInput, StoredCablesBetweenTwoInputsOrTwoOutputsAreDropped)
{
    // A jack id is 32 copies of one character.
    const auto id = [] (char c) { return std::string (32, c); };
    // Builds a self-closing io element from a jack name, its own id and its peer's id. jack
    // ("gain", 'a', 'b') names 32 'a's as its id and 32 'b's as its peer.
    const auto jack = [&] (const char* name, char own, char peer)
    { return std::string ("<") + name + " i_id=\"" + id (own) + "\" i_connected_to=\"" + id (peer) + "\"/>"; };
    // Gain's "gain" and the LFO's "doubleRate": input and output. Gain's
    // "pan" and the Regulator's "in": two inputs. The LFO's "halfRate" and
    // the Regulator's "out": two outputs.
    const auto state = declaration + "<Plexion><nodes><Gain node_slot=\"0\"><io>" + jack ("gain", 'a', 'b') +
                       jack ("pan", 'c', 'd') + "</io></Gain><LFO node_slot=\"2\"><io>" + jack ("doubleRate", 'b', 'a') +
                       jack ("halfRate", 'e', 'f') + "</io></LFO><Regulator node_slot=\"4\"><io>" + jack ("in", 'd', 'c') +
                       jack ("out", 'f', 'e') + "</io></Regulator></nodes></Plexion>";
    const auto bytes = binaryXml (state);

    PlexionAudioProcessor p;
    // Prepared before loading, unlike the crossed-cables test.
    p.prepareToPlay (48000.0, 64);
    p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    auto* gain = p.getNodeInSlot (0);
    auto* lfo = p.getNodeInSlot (2);
    auto* regulator = p.getNodeInSlot (4);
    // All three units must load, or every case below would dereference nullptr.
    ASSERT_TRUE (gain != nullptr && lfo != nullptr && regulator != nullptr);

    // A jack on a unit and the peer it should end up with; nullptr means the cable was dropped.
    struct Case
    {
        NodeBase* unit;
        const char* jack;
        NodeIO* peer;
    };
    // Only gain and doubleRate stay joined, each pointing at the other. The four jacks in
    // input-input and output-output pairs lose their cables.
    const Case cases[] = {
        {gain, "gain", jackOf (p, *lfo, "doubleRate")},
        {lfo, "doubleRate", jackOf (p, *gain, "gain")},
        {gain, "pan", nullptr},
        {regulator, "in", nullptr},
        {lfo, "halfRate", nullptr},
        {regulator, "out", nullptr},
    };
    // And so they are saved.
    const auto saved = saveState (p);
    // Parses the saved state back to XML, so the stored cables are checked as well as the live
    // links.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // Follows nodes, then the unit's element, then io, then the jack's element, taking the first
    // child with each name. It returns "missing" as soon as any step is absent.
    const auto storedPeer = [&xml] (const juce::String& unit, const char* jackName) -> juce::String
    {
        const auto* nodes = xml->getChildByName ("nodes");
        const auto* node = nodes != nullptr ? nodes->getChildByName (unit) : nullptr;
        const auto* ioTree = node != nullptr ? node->getChildByName ("io") : nullptr;
        const auto* stored = ioTree != nullptr ? ioTree->getChildByName (jackName) : nullptr;
        return stored != nullptr ? stored->getStringAttribute (iConnectedTo) : "missing";
    };
    for (const auto& c : cases)
    {
        // Labels every failure inside the loop with the unit and jack names.
        SCOPED_TRACE (c.unit->getName() + " " + c.jack);
        auto* record = jackOf (p, *c.unit, c.jack);
        ASSERT_NE (record, nullptr);
        EXPECT_EQ (record->getConnected(), c.peer);
        // A kept cable is stored as its peer's id string, and a dropped one as unpatchedId.
        EXPECT_EQ (storedPeer (c.unit->getName(), c.jack), c.peer != nullptr ? c.peer->getIdString() : unpatchedId);
    }
    EXPECT_TRUE (playsFinite (p));
}

// Checked on the value each unit uses (its map of current values, which its
// processing reads), for every parameter of every kind: the node tree only
// takes the values when the board is saved.
TEST (HostileInput, HostValuesReachEveryUnitOnlyFiniteAndClamped)
{
    // Every declared parameter of every kind, on the boards of every kind,
    // with its range from the kind's default tree.
    struct Bound
    {
        // unit and index address the value the unit reads. min and max come from the kind's
        // default tree, not the loaded one.
        NodeBase* unit;
        int index;
        double min, max;
        juce::AudioProcessorParameter* host;
        // Set after the 0.25 and 0.75 probe: true if the unit's value moved when its host
        // parameter did.
        bool follows;
    };
    std::vector<Bound> bound;
    // Each processor is owned through a unique_ptr, so growing the vector never moves a processor.
    // The unit and host pointers kept in bound stay valid.
    std::vector<std::unique_ptr<PlexionAudioProcessor>> boards;
    for (const auto& layout : everyKindBoards())
    {
        auto& p = *boards.emplace_back (std::make_unique<PlexionAudioProcessor>());
        p.prepareToPlay (48000.0, 64);
        placeLayout (p, layout);
        // Patches every output, so processing also passes through the cables while the cases run.
        patchEveryOutput (p);
        for (const auto& [k, slot] : layout)
        {
            auto* unit = p.getNodeInSlot (slot);
            ASSERT_NE (unit, nullptr) << unitNames[(size_t) k];
            ASSERT_EQ (unit->getName(), unitNames[(size_t) k]);
            // The range comes from the kind's default state, which stays put while host values are
            // pushed in.
            const auto declared = unitKinds[(size_t) k].createDefaultState().getChildWithName (params);
            // Each declared parameter must have a unit parameter at the same index.
            ASSERT_EQ (unit->getNumParameters(), declared.getNumChildren()) << unitNames[(size_t) k];
            for (int i = 0; i < declared.getNumChildren(); ++i)
            {
                auto* host = unit->getHostParameter (i);
                ASSERT_NE (host, nullptr) << unitNames[(size_t) k] << " " << i;
                const auto child = declared.getChild (i);
                bound.push_back ({unit, i, (double) child[pMin], (double) child[pMax], host, false});
            }
        }
    }

    // Stores the normalised value exactly as given, then announces it to listeners. Out-of-range
    // and non-finite values reach the parameter without going through text conversion.
    const auto raw = [] (float value)
    {
        // As a VST3 host sets a value: stored, then announced.
        return [value] (juce::AudioProcessorParameter& parameter)
        {
            parameter.setValue (value);
            parameter.sendValueChangedMessageToListeners (value);
        };
    };
    // Converts the text through the parameter's own getValueForText, then sets the result with
    // host notification.
    const auto typed = [] (const char* text)
    {
        return [text] (juce::AudioProcessorParameter& parameter)
        { parameter.setValueNotifyingHost (parameter.getValueForText (text)); };
    };
    const auto sendToAll = [&] (const std::function<void (juce::AudioProcessorParameter&)>& send)
    {
        for (auto& b : bound)
            send (*b.host);
    };

    // A unit that follows its host parameter takes a new value from it; one
    // that writes its host parameters instead (CVWriter) never does.
    sendToAll (raw (0.25f));
    // Records each unit's value after every host parameter was set to 0.25.
    std::vector<float> atQuarter;
    for (const auto& b : bound)
        atQuarter.push_back (b.unit->getParameterValue (b.index));
    // Moving every parameter to 0.75 shows which units take their value from the host parameter.
    sendToAll (raw (0.75f));
    size_t following = 0;
    for (size_t n = 0; n < bound.size(); ++n)
    {
        bound[n].follows = bound[n].unit->getParameterValue (bound[n].index) != atQuarter[n];
        following += bound[n].follows ? 1u : 0u;
    }
    // More than half the parameters must follow, so the test cannot pass with the host path cut
    // everywhere.
    EXPECT_GT (following, bound.size() / 2);

    // kept: the value stays where 0.25 left it. top and bottom: the value lands on the range's max
    // or min.
    enum class Expect
    {
        kept,
        top,
        bottom
    };
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioProcessorParameter&)> send;
        Expect expect;
    };
    // Raw non-finite values must be ignored, and raw values outside 0..1 go to the nearer end.
    // Text that reads as no finite number is ignored, while finite text beyond the range goes to
    // the nearer end.
    const Case cases[] = {
        {"NaN", raw (std::numeric_limits<float>::quiet_NaN()), Expect::kept},
        {"infinity", raw (std::numeric_limits<float>::infinity()), Expect::kept},
        {"minus infinity", raw (-std::numeric_limits<float>::infinity()), Expect::kept},
        {"2", raw (2.0f), Expect::top},
        {"1.01", raw (1.01f), Expect::top},
        {"1e30", raw (1e30f), Expect::top},
        {"-1", raw (-1.0f), Expect::bottom},
        {"-0.01", raw (-0.01f), Expect::bottom},
        {"-1e30", raw (-1e30f), Expect::bottom},
        {"text nan", typed ("nan"), Expect::kept},
        {"text inf", typed ("inf"), Expect::kept},
        {"text 9e33403404540", typed ("9e33403404540"), Expect::kept},
        {"text -9e33403404540", typed ("-9e33403404540"), Expect::kept},
        {"text 1e30", typed ("1e30"), Expect::top},
        {"text -1e30", typed ("-1e30"), Expect::bottom},
    };

    for (const auto& c : cases)
    {
        // Each case starts from every host parameter at 0.25, so kept has a known value to compare
        // against.
        sendToAll (raw (0.25f));
        std::vector<float> before;
        for (const auto& b : bound)
            before.push_back (b.unit->getParameterValue (b.index));

        sendToAll (c.send);
        for (size_t n = 0; n < bound.size(); ++n)
        {
            const auto& b = bound[n];
            SCOPED_TRACE (juce::String (c.what) + ": " + b.unit->getName() + " " +
                          b.unit->getState().getChildWithName (params).getChild (b.index).getType().toString());
            const auto hostValue = b.host->getValue();
            // Whatever was sent, the host parameter must report a normalised value within 0..1.
            ASSERT_TRUE (hostValue >= 0.0f && hostValue <= 1.0f) << hostValue;

            const auto value = (double) b.unit->getParameterValue (b.index);
            // A float's rounding at the ends as well as across the range.
            const auto tolerance = 1e-5 * (b.max - b.min) + 1e-6 * std::max (std::abs (b.min), std::abs (b.max));
            ASSERT_TRUE (std::isfinite (value));
            ASSERT_TRUE (value >= b.min - tolerance && value <= b.max + tolerance)
                << value << " outside " << b.min << ".." << b.max;
            // A unit that doesn't follow its host parameter must keep its value even for top and
            // bottom cases.
            if (c.expect == Expect::kept || !b.follows)
                EXPECT_NEAR (value, (double) before[n], tolerance);
            else
                EXPECT_NEAR (value, c.expect == Expect::top ? b.max : b.min, tolerance);
        }
        // Every board must still play finite audio after each case.
        for (auto& p : boards)
            EXPECT_TRUE (playsFinite (*p)) << c.what;
    }

    // Typed text that reads as no finite number keeps the value; a number
    // beyond the range is the nearer end.
    auto& first = *static_cast<juce::AudioProcessorParameter*> (boards.front()->getHostParameter (0));
    // Sets the first board's first host parameter to 0.25, the value that unreadable text must
    // leave unchanged.
    first.setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (first.getValueForText ("nan"), 0.25f);
    EXPECT_FLOAT_EQ (first.getValueForText ("9e33403404540"), 0.25f);
    EXPECT_FLOAT_EQ (first.getValueForText ("-1e30"), 0.0f);
    // 7 lies beyond this parameter's range, so it maps to the top, 1.0.
    EXPECT_FLOAT_EQ (first.getValueForText ("7"), 1.0f);
    EXPECT_FLOAT_EQ (first.getValueForText ("0.5"), 0.5f);
}

TEST (HostileInput, UnitPresetWithAnInvalidKindNameIsRefused)
{
    // Four bytes that UnitPresetFormat::read must turn into an invalid tree.
    const unsigned char bytes[] = {0xf1, 0, 0, 0};
    const auto tree = UnitPresetFormat::read (bytes, sizeof (bytes));
    EXPECT_FALSE (tree.isValid());
    // The exact text of the refusal is part of what is checked.
    EXPECT_EQ (PlexionAudioProcessor::unitPresetRefusal (tree), "This file is not a unit preset.");

    // A value beyond the range is clamped, a NaN gives the default: as in a
    // host state.
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto* palette = placeUnit (p, "Palette", 0);
    // The preset is a copy of the Palette's own state, with high_gain set to 5000 and low_gain set
    // to NaN before writing.
    auto preset = palette->getState().createCopy();
    auto presetParams = preset.getChildWithName (params);
    presetParams.getChildWithName ("high_gain").setProperty (pValue, 5000.0, nullptr);
    presetParams.getChildWithName ("low_gain").setProperty (pValue, std::numeric_limits<double>::quiet_NaN(), nullptr);
    const auto file = UnitPresetFormat::write (preset);
    // The load must succeed, because bad values are repaired rather than refused.
    ASSERT_TRUE (p.loadUnitPreset (*palette, UnitPresetFormat::read (file.getData(), file.getSize())).wasOk());
    const auto ownParams = palette->getState().getChildWithName (params);
    EXPECT_EQ ((double) ownParams.getChildWithName ("high_gain")[pValue], 16.0);
    // low_gain's NaN becomes 0.0, the value this test expects for it.
    EXPECT_EQ ((double) ownParams.getChildWithName ("low_gain")[pValue], 0.0);
    EXPECT_TRUE (playsFinite (p));
}

// Each refused text is written as the settings file. Loading must report the refusal, expose no
// keys, and leave a copy aside whose bytes equal the text exactly.
TEST (HostileInput, RefusedSettingsFileIsKeptAsideUnread)
{
    TempDataFolder data;

    const std::pair<const char*, std::string> refused[] = {
        {"a processing instruction followed by text", "<PROPERTIES><?x?>b</PROPERTIES>"},
        {"comments hide the nesting", "<PROPERTIES>" + repeat ("<!----><a>", 100000) + repeat ("</a>", 100000) + "</PROPERTIES>"},
        {"invalid UTF-8", "<PROPERTIES><VALUE name=\"x\" val=\"\xc3\"/></PROPERTIES>"},
        {"JUCE's binary form with a huge count", std::string ("PROP\xff\xff\xff\x7f", 8)},
        {"a recursive entity", "<!DOCTYPE a [<!ENTITY e \"x&e;\">]><PROPERTIES>&e;</PROPERTIES>"},
    };
    // Every case reuses the same settings file name inside the temporary folder.
    const auto file = data.folder.getChildFile ("Plexion.settings");
    for (const auto& [what, text] : refused)
    {
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        KRSettingsFile settings (file, -1);
        EXPECT_TRUE (settings.wasRefused()) << what;
        EXPECT_TRUE (settings.getAllProperties().getAllKeys().isEmpty()) << what;
        const auto copies = KRSettingsFile::findRefusedCopies (file);
        ASSERT_FALSE (copies.isEmpty()) << what;
        juce::MemoryBlock kept;
        // The last copy found must hold the refused bytes unchanged.
        ASSERT_TRUE (copies.getLast().loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (text.data(), text.size())) << what;
    }

    // A good file is read; a device set-up that would hang JUCE's parser when
    // read back as XML is refused on its own.
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
                             "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\"/></VALUE>"
                             "<VALUE name=\"trap\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/></PROPERTIES>";
    // The good file replaces the last refused one at the same path.
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    KRSettingsFile settings (file, -1);
    EXPECT_FALSE (settings.wasRefused());
    // readXmlValue parses the named value as XML. The DEVICESETUP element comes back with its
    // deviceType attribute.
    const auto setup = KRSettingsFile::readXmlValue (settings, "audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    // Once unescaped, trap holds a processing instruction followed by text, the same shape refused
    // above. That value alone reads as nullptr, while audioSetup still reads.
    EXPECT_EQ (KRSettingsFile::readXmlValue (settings, "trap"), nullptr);
}
