#include <gtest/gtest.h>

#include "FakeAudioDevice.h"
#include "TestSupport.h"
#include "engine/Base64Text.h"
#include "engine/NodeBase.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "kit/KitTestSupport.h"
#include "kit/standalone/KRSettingsFile.h"
#include "kit/standalone/KRStandalonePluginHolder.h"
#include "testing/TestBoards.h"
#include "units/modulation/CVWriterNode.h"

namespace
{
constexpr int gainKind = 7, lfoKind = 8;

// A holder on the fake device type, with settings the test keeps.
struct HolderFixture : ::testing::Test
{
    std::unique_ptr<KRStandalonePluginHolder> makeHolder (std::vector<FakeAudioDeviceType::Device> devices = {{"Fake 2x2", 2, 2}},
                                                          const juce::String& typeName = "Fake",
                                                          juce::PropertySet* settingsToUse = nullptr)
    {
        auto holder = std::make_unique<KRStandalonePluginHolder> (settingsToUse != nullptr ? settingsToUse : &settings, false);
        auto type = std::make_unique<FakeAudioDeviceType> (std::move (devices), typeName);
        deviceType = type.get();
        // With a type added before init, the manager never looks for real devices.
        holder->getDeviceManager().addAudioDeviceType (std::move (type));
        holder->init (true, {});
        return holder;
    }

    static juce::String slotName (KRStandalonePluginHolder& holder, int slot)
    {
        auto* node = holder.getProcessor()->getNodeInSlot (slot);
        return node != nullptr ? node->getName() : juce::String();
    }

    juce::PropertySet settings;
    FakeAudioDeviceType* deviceType = nullptr;
};
} // namespace

TEST_F (HolderFixture, BoardSurvivesClosingAndReopening)
{
    {
        auto holder = makeHolder();
        ASSERT_NE (deviceType->lastCreated, nullptr);
        holder->getProcessor()->createNode (gainKind, 3);
        holder->getProcessor()->createNode (lfoKind, 25);
    }

    EXPECT_TRUE (settings.containsKey ("filterState"));
    EXPECT_TRUE (settings.containsKey ("audioSetup"));
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));

    auto holder = makeHolder();
    EXPECT_EQ (slotName (*holder, 3), "Gain");
    EXPECT_EQ (slotName (*holder, 25), "LFO");
    EXPECT_EQ (slotName (*holder, 4), "");
}

TEST_F (HolderFixture, BoardIsStoredWhenTheDeviceCloses)
{
    auto holder = makeHolder();
    holder->getProcessor()->createNode (gainKind, 10);

    holder->getDeviceManager().closeAudioDevice();
    ASSERT_TRUE (dispatchPostedMessages());

    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings.getValue ("filterState")));
    PlexionAudioProcessor reader;
    reader.setStateInformation (stored.getData(), (int) stored.getSize());
    ASSERT_NE (reader.getNodeInSlot (10), nullptr);
    EXPECT_EQ (reader.getNodeInSlot (10)->getName(), "Gain");
}

TEST_F (HolderFixture, UnreadableBoardLeavesTheProcessorEmpty)
{
    // Counts JUCE's own reader would allocate unchecked: (size_t) -1 and
    // friends throw std::bad_alloc, which nothing would catch.
    for (const juce::String stored : {"", "not base64 at all!", "AAAA", "0.", "-1.", "-2147483648.", "4294967295.",
                                      "99999999999999999999.", "4.AAAA", "3.AA!A"})
    {
        SCOPED_TRACE (stored);
        settings.setValue ("filterState", stored);
        auto holder = makeHolder();
        for (int slot = 0; slot < 42; ++slot)
            EXPECT_EQ (holder->getProcessor()->getNodeInSlot (slot), nullptr);
    }
}

TEST_F (HolderFixture, ARefusedBoardIsKeptAsideAndTheRestOfTheFileStillCounts)
{
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    const std::string text = "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/>"
                             "<VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    {
        KRSettingsFile settingsFile (file, -1);
        EXPECT_FALSE (settingsFile.wasRefused()) << "the file itself is readable";
        auto holder = makeHolder ({{"Fake 2x2", 2, 2}}, "Fake", &settingsFile);
        for (int slot = 0; slot < 42; ++slot)
            EXPECT_EQ (holder->getProcessor()->getNodeInSlot (slot), nullptr);
        // The saved choice, not the muted start of a board with a feedback path.
        EXPECT_FALSE ((bool) holder->shouldMuteInput.getValue());

        // Kept aside byte for byte before anything writes over it.
        const auto copies = KRSettingsFile::findRefusedCopies (file);
        ASSERT_EQ (copies.size(), 1);
        juce::MemoryBlock kept;
        ASSERT_TRUE (copies[0].loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (text.data(), text.size()));
    }

    // Closing wrote the empty board and the device set-up over the file; the
    // copy stays.
    KRSettingsFile reopened (file, -1);
    EXPECT_FALSE (reopened.wasRefused());
    juce::MemoryBlock board;
    ASSERT_TRUE (Base64Text::decode (reopened.getValue ("filterState"), (size_t) StateReader::maxStateSize, board));
    EXPECT_TRUE (PlexionAudioProcessor::checkPatchPreset (board.getData(), (int) board.getSize()).wasOk());
    EXPECT_TRUE (reopened.containsKey ("audioSetup"));
    EXPECT_EQ (KRSettingsFile::findRefusedCopies (file).size(), 1);
}

TEST_F (HolderFixture, UnitsTheBoardCannotTakeKeepTheFileAsideAndAreReported)
{
    // A board of a Gain in slot 3, with units added that this version cannot
    // load.
    PlexionAudioProcessor source;
    source.createNode (gainKind, 3);
    const auto withUnits = [&] (const juce::String& extraUnits)
    {
        const auto state = saveState (source);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto extra = juce::parseXML ("<x>" + extraUnits + "</x>");
        auto* nodes = xml->getChildByName ("nodes");
        for (auto* unit : extra->getChildIterator())
            nodes->addChildElement (new juce::XmlElement (*unit));
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
        return bytes.toBase64Encoding();
    };

    struct Case
    {
        const char* what;
        juce::String board;
        const char* warningStart; // empty: no warning
    };
    const Case cases[] = {
        {"only known units", withUnits (""), ""},
        {"a kind no version knows", withUnits ("<Unknown node_slot=\"10\"/>"), "1 unit of the stored board"},
        {"a unit with no place", withUnits ("<LFO node_slot=\"42\"/>"), "1 unit of the stored board"},
        {"both, and another unknown kind",
         withUnits ("<Unknown node_slot=\"10\"/><LFO node_slot=\"1.5\"/><Other node_slot=\"30\"/>"),
         "3 units of the stored board"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempDataFolder data;
        const auto file = data.folder.getChildFile ("Plexion.settings");
        const auto text = "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/><VALUE name=\"filterState\" val=\"" +
                          c.board.toStdString() + "\"/></PROPERTIES>";
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        const bool leftOut = *c.warningStart != 0;
        {
            KRSettingsFile settingsFile (file, -1);
            ASSERT_FALSE (settingsFile.wasRefused());
            auto holder = makeHolder ({{"Fake 2x2", 2, 2}}, "Fake", &settingsFile);
            EXPECT_TRUE (holder->getLoadWarning().startsWith (c.warningStart)) << holder->getLoadWarning();
            EXPECT_EQ (slotName (*holder, 3), "Gain");

            // Kept aside byte for byte before anything writes over it, and
            // named in the warning.
            const auto copies = KRSettingsFile::findRefusedCopies (file);
            ASSERT_EQ (copies.size(), leftOut ? 1 : 0);
            if (leftOut)
            {
                juce::MemoryBlock kept;
                ASSERT_TRUE (copies[0].loadFileAsData (kept));
                EXPECT_EQ (kept, juce::MemoryBlock (text.data(), text.size()));
                EXPECT_TRUE (holder->getLoadWarning().contains (copies[0].getFullPathName()));
            }
        }

        // Closing wrote the board of known units: the next start loads it
        // without a word and keeps no other copy.
        KRSettingsFile reopened (file, -1);
        auto holder = makeHolder ({{"Fake 2x2", 2, 2}}, "Fake", &reopened);
        EXPECT_EQ (holder->getLoadWarning(), "");
        EXPECT_EQ (slotName (*holder, 3), "Gain");
        EXPECT_EQ (KRSettingsFile::findRefusedCopies (file).size(), leftOut ? 1 : 0);
    }
}

TEST_F (HolderFixture, EverythingTheStandaloneWritesIsReadBackAtTheNextStart)
{
    const auto letters = [] (juce::juce_wchar c, int n)
    { return juce::String::repeatedString (juce::String::charToString (c), n); };
    // Device names a system may give: JUCE's writer turns each non-ASCII
    // character into a reference ("&#1044;").
    const juce::String names[] = {
        letters (0x414, 64), // 64 Cyrillic letters
        letters (0x97f3, 256), // 256 CJK characters
        letters (0x1f3b5, 64) + " & <\"Out\">\t1", // characters outside the BMP, markup, a tab
        "Built-in Audio Analog Stereo",
    };
    // The boards of every kind, each patched.
    std::vector<juce::MemoryBlock> boards;
    for (const auto& layout : everyKindBoards())
    {
        PlexionAudioProcessor source;
        placeLayout (source, layout);
        patchEveryOutput (source);
        boards.push_back (saveState (source));
    }

    // Every name, and every board, at least once.
    for (int i = 0; i < (int) std::max (std::size (names), boards.size()); ++i)
    {
        const auto& name = names[(size_t) i % std::size (names)];
        const auto& board = boards[(size_t) i % boards.size()];
        SCOPED_TRACE (name.substring (0, 8) + ", board " + juce::String (i % (int) boards.size() + 1));
        TempDataFolder data;
        const auto file = data.folder.getChildFile ("Plexion.settings");
        // The named device is not the first offered: only the stored set-up
        // picks it.
        const std::vector<FakeAudioDeviceType::Device> devices {{"First", 2, 2}, {name, 2, 2}};
        const bool muted = i % 2 == 0;
        juce::MemoryBlock written;
        {
            KRSettingsFile settingsFile (file, -1);
            auto holder = makeHolder (devices, "Fake", &settingsFile);
            auto setup = holder->getDeviceManager().getAudioDeviceSetup();
            setup.outputDeviceName = setup.inputDeviceName = name;
            ASSERT_EQ (holder->getDeviceManager().setAudioDeviceSetup (setup, true), "");
            holder->getProcessor()->setStateInformation (board.getData(), (int) board.getSize());
            holder->shouldMuteInput = muted;
            written = saveState (*holder->getProcessor());
        }

        KRSettingsFile reopened (file, -1);
        EXPECT_FALSE (reopened.wasRefused());
        EXPECT_TRUE (KRSettingsFile::findRefusedCopies (file).isEmpty());
        auto holder = makeHolder (devices, "Fake", &reopened);
        auto* device = holder->getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), name);
        EXPECT_EQ ((bool) holder->shouldMuteInput.getValue(), muted);
        EXPECT_EQ (saveState (*holder->getProcessor()), written);
        EXPECT_EQ (holder->getLoadWarning(), "");
    }
}

namespace
{
// The board a settings file holds on the disk, as state bytes (empty when it
// holds none).
juce::MemoryBlock boardOnDisk (const juce::File& file)
{
    juce::MemoryBlock board;
    Base64Text::decode (KRSettingsFile (file, -1).getValue ("filterState"), (size_t) StateReader::maxStateSize, board);
    return board;
}
} // namespace

TEST_F (HolderFixture, EveryBoardChangeIsInTheFileAfterTheSaveDelay)
{
    constexpr int saveDelayMs = 100;
    TempDataFolder data;
    const auto preset = presetsFolder().getChildFile ("Factory").getChildFile ("Two gains.pxpat");
    {
        PlexionAudioProcessor source;
        source.createNode (gainKind, 1);
        source.createNode (gainKind, 2);
        const auto bytes = saveState (source);
        ASSERT_TRUE (preset.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (preset.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    struct Case
    {
        const char* what;
        std::function<void (PlexionAudioProcessor&)> before, change;
    };
    const auto nothing = [] (PlexionAudioProcessor&) {};
    const Case cases[] = {
        {"a unit added", nothing, [] (PlexionAudioProcessor& p) { p.createNode (gainKind, 5); }},
        {"a value", nothing,
         [] (PlexionAudioProcessor& p) { p.getNodeInSlot (3)->getHostParameter (0)->setValueNotifyingHost (0.25f); }},
        {"a cable", nothing, [] (PlexionAudioProcessor& p) { patchEveryOutput (p); }},
        {"a cable removed", [] (PlexionAudioProcessor& p) { patchEveryOutput (p); },
         [] (PlexionAudioProcessor& p)
         {
             for (auto* jack : p.getJacks())
                 if (jack->getConnected() != nullptr)
                     return jack->disconnect();
         }},
        {"a program", nothing,
         [] (PlexionAudioProcessor& p)
         {
             p.refreshPresetList();
             p.setCurrentProgram (0);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = data.folder.getChildFile ("Plexion.settings");
        file.deleteFile();
        KRSettingsFile settingsFile (file, saveDelayMs);
        auto holder = makeHolder ({{"Fake 2x2", 2, 2}}, "Fake", &settingsFile);
        auto& processor = *holder->getProcessor();
        processor.createNode (gainKind, 3);
        processor.createNode (lfoKind, 25);
        c.before (processor);
        // The settings as they are once every change so far is written.
        ASSERT_TRUE (dispatchUntil ([&] { return boardOnDisk (file) == saveState (processor); }, 10000));

        const auto before = saveState (processor);
        c.change (processor);
        processor.finishProgramChanges();
        ASSERT_NE (saveState (processor), before) << "the change changes the board";
        EXPECT_TRUE (dispatchUntil ([&] { return boardOnDisk (file) == saveState (processor); }, 10000))
            << "the change never reached the file";
    }
}

namespace
{
// A holder whose settings file, in a data folder of its own, saves 50 ms
// after a change.
struct SavingHolderFixture : HolderFixture
{
    static constexpr int saveDelayMs = 50;
    TempDataFolder data;
    const juce::File file = data.folder.getChildFile ("Plexion.settings");
    KRSettingsFile settingsFile {file, saveDelayMs};
    std::unique_ptr<KRStandalonePluginHolder> holder = makeHolder ({{"Fake 2x2", 2, 2}}, "Fake", &settingsFile);
    PlexionAudioProcessor& processor = *holder->getProcessor();
};
} // namespace

TEST_F (SavingHolderFixture, TheSaveWaitsWhileAKnobIsDragged)
{
    processor.createNode (gainKind, 3);
    ASSERT_TRUE (dispatchUntil ([&] { return boardOnDisk (file) == saveState (processor); }, 10000));
    const auto beforeDrag = contents (file);

    // A drag: the gesture stays open over many save delays and values.
    auto* knob = processor.getNodeInSlot (3)->getHostParameter (0);
    knob->beginChangeGesture();
    for (const float value : {0.1f, 0.2f, 0.3f})
    {
        knob->setValueNotifyingHost (value);
        ASSERT_TRUE (dispatchTimerTicks (4, saveDelayMs));
        EXPECT_EQ (contents (file), beforeDrag) << "saved while the knob is held";
    }

    // Released: the value it was left at is saved.
    knob->endChangeGesture();
    EXPECT_TRUE (dispatchUntil ([&] { return boardOnDisk (file) == saveState (processor); }, 10000));
    EXPECT_NE (contents (file), beforeDrag);
}

// A CVWriter that writes holds its gestures open for as long as it writes: a
// unit's writing is no knob held by the user, so the delayed save goes on,
// storing the values as they are.
TEST_F (SavingHolderFixture, AWritingUnitHoldsNoSaveBack)
{
    auto* lfo = placeUnit (processor, "LFO", 0);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (processor, "CVWriter", 3));
    ASSERT_TRUE (lfo != nullptr && writer != nullptr);
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        patchCable (*jackOf (processor, *lfo, "normalRate"), *jackOf (processor, *writer, "cv_1_in"));
    }
    // The write key, as the panel presses it.
    switchWriting (*writer, true);
    ASSERT_TRUE (writer->isGestureOpen (0));

    processor.createNode (getUnitTypeIndex ("Sweep"), 10);
    EXPECT_TRUE (dispatchUntil ([&] { return boardOnDisk (file) == saveState (processor); }, 10000))
        << "nothing reached the file while the unit writes";
    EXPECT_TRUE (writer->isWriting());
    switchWriting (*writer, false);
}

TEST (StandaloneHolder, ChannelCountsFollowTheConfigurationOrTheMainBuses)
{
    struct Case
    {
        std::vector<KRStandalonePluginHolder::PluginInOuts> configuration;
        int inputs, outputs;
        bool feedback;
    };
    const Case cases[] = {
        {{}, 2, 2, true},
        {{{1, 2}}, 1, 2, true},
        {{{0, 2}, {2, 2}}, 0, 2, false},
        {{{2, 0}}, 2, 0, false},
    };

    for (const auto& c : cases)
    {
        KRStandalonePluginHolder holder (
            nullptr, false, nullptr,
            juce::Array<KRStandalonePluginHolder::PluginInOuts> (c.configuration.data(), (int) c.configuration.size()));
        EXPECT_EQ (holder.getNumInputChannels(), c.inputs);
        EXPECT_EQ (holder.getNumOutputChannels(), c.outputs);
        EXPECT_EQ (holder.hasFeedbackPath(), c.feedback);

        auto* processor = holder.getProcessor();
        EXPECT_TRUE (processor->isStandalone());
        EXPECT_EQ (processor->getBus (true, 1)->isEnabled(), false);
        EXPECT_EQ (processor->getSampleRate(), 44100.0);
        EXPECT_EQ (processor->getBlockSize(), 128);
    }
}

TEST_F (HolderFixture, MutedInputGivesTheProcessorSilence)
{
    // An empty board passes the left input to both outputs. Without a saved
    // choice the input starts muted.
    enum Saved
    {
        nothing,
        unmuted,
        muted
    };
    struct Case
    {
        Saved saved;
        bool muteWhileRunning;
        float expected;
    };
    const Case cases[] = {
        {nothing, false, 0.0f}, {unmuted, false, 0.5f}, {muted, false, 0.0f}, {unmuted, true, 0.0f}, {muted, true, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.saved) + "/" + juce::String ((int) c.muteWhileRunning));
        settings.clear();
        if (c.saved != nothing)
            settings.setValue ("shouldMuteInput", c.saved == muted);
        auto holder = makeHolder();
        auto* device = deviceType->lastCreated;
        ASSERT_NE (device, nullptr);

        if (c.muteWhileRunning)
        {
            holder->shouldMuteInput = true;
            ASSERT_TRUE (dispatchPostedMessages());
        }

        const auto out = device->runBlock (0.5f, 128);
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (out.getSample (ch, 0), c.expected);
            EXPECT_EQ (out.getSample (ch, 127), c.expected);
        }
    }
}

TEST_F (HolderFixture, MutedInputStaysSilentForBlocksLongerThanAnnounced)
{
    settings.setValue ("shouldMuteInput", true);
    auto holder = makeHolder();

    const auto out = deviceType->lastCreated->runBlock (0.5f, 1000);
    EXPECT_EQ (out.getMagnitude (0, 1000), 0.0f);
}

TEST_F (HolderFixture, OpensWithNoAudioDevice)
{
    auto holder = makeHolder ({});
    EXPECT_EQ (holder->getDeviceManager().getCurrentAudioDevice(), nullptr);
    holder->getProcessor()->createNode (gainKind, 0);
    holder.reset();

    auto reopened = makeHolder ({});
    EXPECT_EQ (slotName (*reopened, 0), "Gain");
}

TEST (StandaloneHolder, OffersAlsaAndJackDevices)
{
    juce::AudioDeviceManager manager;
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA"));
    EXPECT_TRUE (names.contains ("JACK"));
}

namespace
{
// A holder whose MIDI inputs the test plugs in and out.
struct MidiTestHolder : KRStandalonePluginHolder
{
    MidiTestHolder() : KRStandalonePluginHolder (nullptr, false, nullptr, {}, true) {}

    // Called once by each check of the inputs, which runs on the message
    // thread and ends before the loop runs on.
    juce::Array<juce::MidiDeviceInfo> getAvailableMidiInputs() override
    {
        ++checks;
        return available;
    }
    void setMidiInputEnabled (const juce::MidiDeviceInfo& input, bool enabled) override
    {
        changes.add ((enabled ? "+" : "-") + input.name);
    }

    juce::Array<juce::MidiDeviceInfo> available;
    juce::StringArray changes;
    int checks = 0;
};
} // namespace

TEST (StandaloneHolder, MidiInputsAreSwitchedAsTheyComeAndGo)
{
    MidiTestHolder holder;
    holder.getDeviceManager().addAudioDeviceType (
        std::make_unique<FakeAudioDeviceType> (std::vector<FakeAudioDeviceType::Device> {}));

    const juce::MidiDeviceInfo keys ("Keys", "k"), pads ("Pads", "p"), keysMoved ("Keys", "k2");

    struct Step
    {
        juce::Array<juce::MidiDeviceInfo> inputs;
        juce::StringArray expected;
    };
    const Step steps[] = {
        {{keys}, {"+Keys"}},
        {{keys}, {}}, // unchanged: nothing happens
        {{pads, keys}, {"+Pads"}}, // plugged in
        {{keys, pads}, {}}, // only the order changed
        {{pads}, {"-Keys"}}, // unplugged
        {{keysMoved, pads}, {"+Keys"}} // same name, another identifier
    };

    holder.available = steps[0].inputs;
    holder.init (false, {});

    for (const auto& step : steps)
    {
        holder.available = step.inputs;
        holder.changes.clear();
        // Once a check has run since the inputs changed, the holder has
        // switched what it will switch for them; a second check adds
        // nothing.
        for (const int checks : {1, 2})
        {
            const int target = holder.checks + 1;
            ASSERT_TRUE (dispatchUntil ([&] { return holder.checks >= target; }, 30000)) << "no check of the inputs ran";
            EXPECT_EQ (holder.changes, step.expected) << step.expected.joinIntoString (",") << " after check " << checks;
        }
    }
}

TEST_F (HolderFixture, AsioDevicesAreRestartedOnceAfterStarting)
{
    // Reopening a device makes the type create it again.
    for (const auto& [typeName, restarts] : {std::pair<juce::String, int> {"ASIO", 1}, {"Fake", 0}})
    {
        SCOPED_TRACE (typeName);
        auto holder = makeHolder ({{"Device", 2, 2}}, typeName);
        const auto createdAtStart = deviceType->devicesCreated;
        if (restarts > 0)
            dispatchUntil ([&] { return deviceType->devicesCreated - createdAtStart >= restarts; }, 30000);
        // The restart runs on a 10 ms timer: once a timer of that interval,
        // started now, has ticked a few times, a second restart would have
        // come.
        ASSERT_TRUE (dispatchTimerTicks (3, 10));
        EXPECT_EQ (deviceType->devicesCreated - createdAtStart, restarts);
        EXPECT_NE (holder->getDeviceManager().getCurrentAudioDevice(), nullptr);
    }
}
