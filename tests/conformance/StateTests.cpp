// Host state save and restore, patch presets and host programs, through the
// format wrappers.

#include "HostedFixture.h"

#include <unistd.h>

using namespace conformance;

namespace
{
class State : public HostedTest
{
};

constexpr bool hasGainUnit = PLEXION_HAS_GAIN_UNIT != 0;

std::unique_ptr<juce::XmlElement> parseState (const juce::MemoryBlock& bytes) { return juce::parseXML (readBinaryXml (bytes)); }

juce::String paramValueIn (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* param : root.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getStringAttribute ("value");
    return "(missing)";
}

// A board with two "Gain" units and some parameter values: slot 3 doubles,
// slot 10 halves the left channel and inverts both, so the board's gains are
// -1 left and -2 right.
juce::MemoryBlock boardState()
{
    return makeBinaryXml (makeStateXml ({{"40", 0.25f}, {"299", 0.75f}, {"master_bypass", 0.0f}},
                                        makeGainNodeXml (3, 0.0, 2.0, 0.0) + makeGainNodeXml (10, 0.5, 1.0, 1.0)));
}

// Checks the names and values the host sees after boardState() was restored.
void expectBoardStateSeen (Format format, juce::AudioPluginInstance& instance)
{
    const auto name = [&] (const char* id) { return findParameter (format, instance, id)->getName (100); };
    const auto value = [&] (const char* id) { return findParameter (format, instance, id)->getValue(); };

    if (hasGainUnit)
    {
        // The units bind the generic parameters in slot order.
        const char* expected[] {"slot4 - pan",  "slot4 - gain",  "slot4 - invert",
                                "slot11 - pan", "slot11 - gain", "slot11 - invert"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (name (juce::String (i).toRawUTF8()), expected[i]) << "parameter " << i;
        EXPECT_NEAR (value ("0"), 0.5f, 1.0e-6f); // pan 0 in -1..1
        EXPECT_NEAR (value ("1"), 1.0f, 1.0e-6f); // gain 2 in 0..2
        EXPECT_NEAR (value ("3"), 0.75f, 1.0e-6f);
        EXPECT_NEAR (value ("5"), 1.0f, 1.0e-6f);
    }
    else
    {
        EXPECT_EQ (name ("0"), "param 0");
    }

    EXPECT_EQ (name ("6"), "param 6");
    EXPECT_EQ (name ("299"), "param 299");
    EXPECT_EQ (name ("master_bypass"), "master_bypass");
    EXPECT_NEAR (value ("299"), 0.75f, 1.0e-6f);
    if (!hasGainUnit)
        EXPECT_NEAR (value ("40"), 0.25f, 1.0e-6f);
}
} // namespace

TEST_P (State, SavedBytesAreBinaryXmlOfTheBoard)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    const auto saved = savePluginState (format(), *instance);
    const auto root = parseState (saved);
    ASSERT_NE (root, nullptr) << "not binary XML: " << saved.getSize() << " bytes";
    EXPECT_TRUE (root->hasTagName ("Plexion"));
    EXPECT_EQ (root->getNumChildElements(), 302);

    std::set<juce::String> ids;
    for (auto* param : root->getChildWithTagNameIterator ("PARAM"))
        ids.insert (param->getStringAttribute ("id"));
    EXPECT_EQ (ids.size(), 301u);
    EXPECT_EQ (ids.count ("0") + ids.count ("299") + ids.count ("master_bypass"), 3u);

    const auto* nodes = root->getChildByName ("nodes");
    ASSERT_NE (nodes, nullptr);
    EXPECT_EQ (nodes->getNumChildElements(), 0);
}

TEST_P (State, SaveRestoreSaveGivesIdenticalBytes)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    restorePluginState (format(), *instance, boardState());

    // Through the host's own state container ...
    juce::MemoryBlock first, second;
    instance->getStateInformation (first);
    instance->setStateInformation (first.getData(), (int) first.getSize());
    pumpMessages();
    instance->getStateInformation (second);
    EXPECT_EQ (first, second);

    // ... and the plug-in's own bytes, restored into a fresh instance.
    const auto saved = savePluginState (format(), *instance);
    auto other = instantiate (format());
    ASSERT_NE (other, nullptr);
    restorePluginState (format(), *other, saved);
    EXPECT_EQ (savePluginState (format(), *other), saved);
    expectBoardStateSeen (format(), *other);

    const auto root = parseState (saved);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (paramValueIn (*root, "299"), "0.75");
    const auto* nodes = root->getChildByName ("nodes");
    ASSERT_NE (nodes, nullptr);
    EXPECT_EQ (nodes->getNumChildElements(), hasGainUnit ? 2 : 0);
}

TEST_P (State, HostBypassIsSavedAsMasterBypass)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    findParameter (format(), *instance, "master_bypass")->setValueNotifyingHost (1.0f);
    pumpMessages();

    // The host's bypass switch is "master_bypass" itself: the plug-in's bytes
    // carry it, and the VST3 wrapper keeps no bypass of its own beside them.
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    if (format() == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock component;
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
        const auto text = component.toString();
        EXPECT_FALSE (text.contains ("Bypass")) << "the wrapper's own bypass entry";
    }
    const auto saved = savePluginState (format(), *instance);
    const auto root = parseState (saved);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (paramValueIn (*root, "master_bypass").getFloatValue(), 1.0f);

    auto other = instantiate (format());
    ASSERT_NE (other, nullptr);
    other->setStateInformation (hostState.getData(), (int) hostState.getSize());
    pumpMessages();
    EXPECT_EQ (findParameter (format(), *other, "master_bypass")->getValue(), 1.0f);
    if (format() == Format::vst3)
        EXPECT_EQ (other->getBypassParameter(), findParameter (format(), *other, "master_bypass"));
}

TEST_P (State, RestoredBoardNamesTheHostParameters)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    restorePluginState (format(), *instance, boardState());
    expectBoardStateSeen (format(), *instance);

    // The units run in slot order before the final soft clip.
    instance->prepareToPlay (44100.0, 128);
    BlockRunner runner (*instance);
    runner.process (128, 2.0f);
    EXPECT_TRUE (hasGainUnit ? runner.outputIsSoftClippedInput (-1.0f, -2.0f) : runner.outputIsSoftClippedInput());

    // An empty board gives every generic parameter its placeholder back.
    restorePluginState (format(), *instance, makeBinaryXml (makeStateXml ({})));
    for (const char* id : {"0", "1", "5", "299"})
        EXPECT_EQ (findParameter (format(), *instance, id)->getName (100), "param " + juce::String (id)) << "parameter " << id;
    runner.process (128, 2.0f);
    EXPECT_TRUE (runner.outputIsSoftClippedInput());
    instance->releaseResources();
}

TEST_P (State, DamagedBytesNeverCrashAndAValidStateStillLoads)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 64);
    BlockRunner runner (*instance);

    const auto valid = boardState();
    juce::Random random (99);
    std::vector<juce::MemoryBlock> damaged;

    damaged.emplace_back(); // empty
    for (size_t size : {1, 4, 8, 9, 64, 1000, 70000})
    {
        juce::MemoryBlock noise (size);
        for (size_t i = 0; i < size; ++i)
            noise[i] = (char) random.nextInt (256);
        damaged.push_back (noise);
    }
    for (size_t size : {size_t {5}, size_t {8}, size_t {9}, size_t {40}, valid.getSize() / 2, valid.getSize() - 2})
        damaged.emplace_back (valid.getData(), size); // truncated
    {
        auto badLength = valid; // a length far beyond the data
        badLength[7] = (char) 0x7f;
        damaged.push_back (badLength);
        auto negativeLength = valid;
        negativeLength[7] = (char) 0xff;
        damaged.push_back (negativeLength);
        auto zeroLength = valid;
        std::memset ((char*) zeroLength.getData() + 4, 0, 4);
        damaged.push_back (zeroLength);
        auto flipped = valid;
        for (int i = 0; i < 40; ++i)
            flipped[(size_t) random.nextInt ((int) flipped.getSize())] ^= (char) (1 + random.nextInt (255));
        damaged.push_back (flipped);
    }
    // Well-formed documents with odd content.
    for (const juce::String& xml :
         {juce::String ("<?xml version=\"1.0\"?> <Other><nodes/></Other>"), juce::String ("<Plexion/>"),
          makeStateXml ({{"1", 7.0f}, {"master_bypass", -3.0f}}),
          makeStateXml ({}, "<Gain/><Gain node_slot=\"-1\"/><Gain node_slot=\"42\"/><Gain node_slot=\"abc\"/>"
                            "<gain node_slot=\"1\"/><NoSuchUnit node_slot=\"2\"/>"),
          makeStateXml ({}, "<Gain node_slot=\"4\"><params><pan/></params><io><gain/></io></Gain>"
                            "<Gain node_slot=\"6\"><params/></Gain>"
                            "<Gain node_slot=\"8\"><params><pan p_id=\"999\" p_min=\"1\" p_max=\"1\"/></params></Gain>"),
          makeStateXml ({}, makeGainNodeXml (2, 0.0, 1.0, 0.0) + makeGainNodeXml (2, 0.0, 1.0, 0.0) +
                                makeGainNodeXml (20, 0.0, 1.0e30, 0.0))})
        damaged.push_back (makeBinaryXml (xml));

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE ("damaged state " + juce::String ((int) i) + ", " + juce::String ((int) damaged[i].getSize()) + " bytes");
        restorePluginState (format(), *instance, damaged[i]);
        runner.process (64, 1.0f);
        ASSERT_TRUE (runner.outputIsFinite());
        // Whatever was restored can be saved again.
        EXPECT_FALSE (readBinaryXml (savePluginState (format(), *instance)).isEmpty());
    }

    restorePluginState (format(), *instance, valid);
    expectBoardStateSeen (format(), *instance);
    runner.process (64, 2.0f);
    EXPECT_TRUE (hasGainUnit ? runner.outputIsSoftClippedInput (-1.0f, -2.0f) : runner.outputIsSoftClippedInput());
    instance->releaseResources();
}

//==============================================================================
namespace
{
struct PresetFile
{
    const char* path; // below the factory folder
    float param5; // distinguishes the presets
    bool bypass;
};

// The factory folder as the test writes it, and the program order a host
// must see: sorted by path without regard to case, "init" first, files in
// subfolders included.
const PresetFile factoryPresets[] {
    {"b.pxpat", 0.3f, false}, {"A.pxpat", 0.2f, true}, {"init.pxpat", 0.1f, false}, {"Zeta/aa.pxpat", 0.5f, false}};
const char* const expectedPrograms[] {"init", "A", "b", "c-broken", "aa"};

void writeFactoryPresets (const juce::File& dataRoot)
{
    const auto presets = dataRoot.getChildFile ("Korvane").getChildFile ("Plexion").getChildFile ("Presets");
    const auto factory = presets.getChildFile ("Factory");
    for (const auto& preset : factoryPresets)
    {
        const auto file = factory.getChildFile (preset.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // "b" carries a board: a "Gain" unit in slot 0 at gain 2.
        const auto nodes = juce::String (preset.path) == "b.pxpat" ? makeGainNodeXml (0, 0.0, 2.0, 0.0) : juce::String();
        const auto bytes =
            makeBinaryXml (makeStateXml ({{"5", preset.param5}, {"master_bypass", preset.bypass ? 1.0f : 0.0f}}, nodes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // Listed, although it holds no valid state; other files are no presets;
    // user presets are no host programs.
    ASSERT_TRUE (factory.getChildFile ("c-broken.pxpat").replaceWithText ("not a preset"));
    ASSERT_TRUE (factory.getChildFile ("readme.txt").replaceWithText ("not a preset"));
    ASSERT_TRUE (presets.getChildFile ("User").getChildFile ("mine.pxpat").create());
}
} // namespace

TEST_P (State, FactoryPresetsAreTheHostPrograms)
{
    writeFactoryPresets (data.folder);
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), (int) std::size (expectedPrograms));
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ (instance->getProgramName (i), expectedPrograms[i]) << "program " << i;

    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);

    // Program, its value of parameter "5" (a broken preset keeps the last
    // one), and whether it bypasses.
    const std::tuple<int, const char*, bool> steps[] {{2, "0.3", false}, {1, "0.2", true},  {4, "0.5", false},
                                                      {3, "0.5", false}, {0, "0.1", false}, {1, "0.2", true}};
    for (const auto& [program, param5, bypassed] : steps)
    {
        SCOPED_TRACE ("program " + juce::String (program));
        instance->setCurrentProgram (program);
        pumpMessages();
        runner.process (256);
        pumpMessages();

        EXPECT_EQ (instance->getCurrentProgram(), program);
        const auto root = parseState (savePluginState (format(), *instance));
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (paramValueIn (*root, "5"), param5);
        runner.process (256);
        const bool gainBoard = hasGainUnit && program == 2;
        if (bypassed)
            EXPECT_TRUE (runner.outputIsInput());
        else
            EXPECT_TRUE (runner.outputIsSoftClippedInput (gainBoard ? 2.0f : 1.0f));
        EXPECT_EQ (findParameter (format(), *instance, "1")->getName (100), gainBoard ? "slot1 - gain" : "param 1");
    }
    instance->releaseResources();
}

// The data folder reached through a link, three links from the factory
// folder back to it by its real path, and links from both preset folders to
// the whole file system and to /proc: creating the plug-in and listing its
// programs ends at once, with each preset listed once and nothing else.
TEST_P (State, ProgramsOverLinksBackToTheFactoryFolderAreListedOnce)
{
    const auto real = data.folder.getChildFile ("real");
    writeFactoryPresets (real);
    const auto linked = data.folder.getChildFile ("linked");
    const auto factory = real.getChildFile ("Korvane/Plexion/Presets/Factory");
    const auto link = [] (const juce::File& target, const juce::File& at)
    { return ::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; };
    ASSERT_TRUE (link (real, linked));
    for (auto* at : {"back", "Zeta/back", "Zeta/again"})
        ASSERT_TRUE (link (factory, factory.getChildFile (at)));
    ASSERT_TRUE (link (juce::File ("/"), factory.getChildFile ("everything")));
    ASSERT_TRUE (link (juce::File ("/proc"), factory.getChildFile ("proc")));
    real.getChildFile ("Korvane/Plexion/Presets/User").createDirectory();
    ASSERT_TRUE (link (juce::File ("/"), real.getChildFile ("Korvane/Plexion/Presets/User/everything")));
    ASSERT_TRUE (link (juce::File ("/proc"), real.getChildFile ("Korvane/Plexion/Presets/User/proc")));
    setenv ("PLEXION_DATA_DIR", linked.getFullPathName().toRawUTF8(), 1);

    // A walk that followed the links again would list a program twice.
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));
    juce::StringArray expected;
    for (auto* name : expectedPrograms)
        expected.add (name);
    EXPECT_EQ (names.joinIntoString (","), expected.joinIntoString (","));
}

TEST_P (State, WithoutFactoryPresetsThereIsOneInitProgram)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    // VST3 shows no program list for a single program.
    if (format() == Format::vst2)
    {
        ASSERT_EQ (instance->getNumPrograms(), 1);
        EXPECT_EQ (instance->getProgramName (0), "init");
        instance->setCurrentProgram (0);
        EXPECT_EQ (instance->getCurrentProgram(), 0);
    }
    else
    {
        EXPECT_LE (instance->getNumPrograms(), 1);
    }

    instance->prepareToPlay (44100.0, 64);
    BlockRunner runner (*instance);
    runner.process (64);
    EXPECT_TRUE (runner.outputIsSoftClippedInput());
}

INSTANTIATE_TEST_SUITE_P (Host, State, ::testing::Values (Format::vst3, Format::vst2), formatParamName);
