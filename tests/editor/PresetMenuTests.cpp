#include "EditorFixture.h"

#include "editor/BoardMenu.h"
#include "editor/panels/UnitMenu.h"
#include "editor/presets/PresetFiles.h"
#include "engine/UnitPresetFormat.h"

#include <cstdio>

namespace
{
// One line per item of a menu, sub-menus indented under their line:
// "text", "text [x]" when ticked, "text (off)" when disabled, "--" for a
// separator.
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.add (indent + "--");
            continue;
        }
        lines.add (indent + item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (off)"));
        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }
    return lines;
}

// The action of the first item with this text, in the menu or its sub-menus.
std::function<void()> actionOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action;
    return {};
}

struct PresetMenuTest : EditorFixture
{
    TempDataFolder data;

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void writeUserPatch (const juce::String& name)
    {
        const auto bytes = state();
        const auto file = PresetFiles::patchUserFolder().getChildFile (name + ".pxpat");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
};
} // namespace

TEST_F (PresetMenuTest, BoardMenuListsPresetsAndTicksTheCurrentOne)
{
    EXPECT_EQ (describe (BoardMenu::build (board())),
               (juce::StringArray {"user presets (off)", "factory_presets", "  init [x]", "  --", "--", "save as preset",
                                   "load preset", "export as preset", "screenshot"}));

    place ("Gain", 1);
    writeUserPatch ("gain");
    place ("LFO", 5);
    writeUserPatch ("lfo");

    // The item loads the file it showed, even after a rescan moved it.
    const auto menu = BoardMenu::build (board());
    const auto loadGain = actionOf (menu, "gain");
    ASSERT_NE (loadGain, nullptr);
    PresetFiles::patchUserFolder()
        .getChildFile ("lfo.pxpat")
        .moveFileTo (PresetFiles::patchUserFolder().getChildFile ("a-lfo.pxpat"));
    processor.refreshPresetList();
    loadGain();
    settle();
    EXPECT_EQ (unitSummary(), juce::StringArray {"Gain@1"});
    EXPECT_EQ (panelSummary(), juce::StringArray {"Gain@1"});

    const auto lines = describe (BoardMenu::build (board()));
    EXPECT_TRUE (lines.contains ("  gain [x]")) << lines.joinIntoString (" | ");
    EXPECT_TRUE (lines.contains ("  a-lfo")) << lines.joinIntoString (" | ");
    EXPECT_TRUE (lines.contains ("  init")) << lines.joinIntoString (" | ");
}

TEST_F (PresetMenuTest, BoardSavesExportsAndRefusesPaths)
{
    place ("Tessaly", 2);
    ASSERT_TRUE (BoardMenu::saveAs (board(), "mypatch").wasOk());
    EXPECT_EQ (contents (PresetFiles::patchUserFolder().getChildFile ("mypatch.pxpat")), state());

    for (const auto* typed : {"../evil", "/tmp/evil", "~/evil", "", ".evil"})
    {
        const auto result = BoardMenu::saveAs (board(), typed);
        EXPECT_TRUE (result.failed()) << typed;
    }
    EXPECT_FALSE (presetsFolder().getChildFile ("evil.pxpat").exists());
    EXPECT_EQ (PresetFiles::patchUserFolder().findChildFiles (juce::File::findFiles, true).size(), 1);

    const auto exported = data.folder.getChildFile ("elsewhere/big.pxpat");
    exported.getParentDirectory().createDirectory();
    ASSERT_TRUE (exported.replaceWithText (juce::String::repeatedString ("x", 100000)));
    ASSERT_TRUE (BoardMenu::exportTo (board(), exported).wasOk());
    EXPECT_EQ (contents (exported), state());

    // A broken file leaves the board.
    ASSERT_TRUE (exported.replaceWithText ("broken"));
    EXPECT_TRUE (BoardMenu::load (board(), exported, false).failed());
    settle();
    EXPECT_EQ (unitSummary(), juce::StringArray {"Tessaly@2"});
}

TEST_F (PresetMenuTest, BoardScreenshotHasTheBoardsSizeOnScreen)
{
    place ("Charger", 0);
    juce::File written;
    ASSERT_TRUE (BoardMenu::takeScreenshot (board(), written).wasOk());
    EXPECT_EQ (written.getParentDirectory(), screenshotsFolder());
    const auto image = juce::ImageFileFormat::loadFrom (written);
    EXPECT_EQ (image.getWidth(), 1219);
    EXPECT_EQ (image.getHeight(), 768);
}

TEST_F (PresetMenuTest, UnitMenuListsFactoryInOrderAndTicksTheLastOne)
{
    auto* panel = place ("Sweep", 0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (describe (UnitMenu::build (*panel)),
               (juce::StringArray {"remove", "--", "user presets (off)", "factory_presets (off)", "--", "save as preset",
                                   "load preset", "export as preset", "--", "screenshot"}));

    const auto bytes = UnitPresetFormat::write (processor.getNodeInSlot (0)->getState());
    const auto factory = PresetFiles::unitFactoryFolder ("Sweep");
    factory.createDirectory();
    for (const auto* name : {"b", "init", "a"})
        ASSERT_TRUE (factory.getChildFile (juce::String (name) + ".pxp").replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (UnitMenu::saveAs (*panel, "x").wasOk());
    EXPECT_EQ (describe (UnitMenu::build (*panel)),
               (juce::StringArray {"remove", "--", "user presets", "  x [x]", "factory_presets", "  init", "  --", "  a", "  b",
                                   "--", "save as preset", "load preset", "export as preset", "--", "screenshot"}));

    actionOf (UnitMenu::build (*panel), "a")();
    const auto lines = describe (UnitMenu::build (*panel));
    EXPECT_TRUE (lines.contains ("  a [x]"));
    EXPECT_TRUE (lines.contains ("  x"));
}

TEST_F (PresetMenuTest, UnitPresetsLoadOnlyIntoTheirKind)
{
    auto* lfoPanel = place ("LFO", 0);
    auto* sweepPanel = place ("Sweep", 3);
    ASSERT_NE (lfoPanel, nullptr);
    ASSERT_NE (sweepPanel, nullptr);
    const auto lfoBefore = processor.getNodeInSlot (0)->getState().createCopy();

    const auto sweepFile = data.folder.getChildFile ("sweep.pxp");
    ASSERT_TRUE (UnitMenu::exportTo (*sweepPanel, sweepFile).wasOk());
    const auto refused = UnitMenu::load (*lfoPanel, sweepFile);
    EXPECT_EQ (refused.getErrorMessage(), "This is a preset for Sweep module, not for this one.");
    EXPECT_TRUE (processor.getNodeInSlot (0)->getState().isEquivalentTo (lfoBefore));

    ASSERT_TRUE (sweepFile.replaceWithText ("garbage"));
    EXPECT_EQ (UnitMenu::load (*lfoPanel, sweepFile).getErrorMessage(), "This file is not a unit preset.");

    // Exported over a larger file: exactly the tree, which loads back.
    const auto lfoFile = data.folder.getChildFile ("lfo.pxp");
    ASSERT_TRUE (lfoFile.replaceWithText (juce::String::repeatedString ("y", 50000)));
    ASSERT_TRUE (UnitMenu::exportTo (*lfoPanel, lfoFile).wasOk());
    EXPECT_EQ (contents (lfoFile), UnitPresetFormat::write (processor.getNodeInSlot (0)->getState()));
    EXPECT_TRUE (UnitMenu::load (*lfoPanel, lfoFile).wasOk());
}

TEST_F (PresetMenuTest, PanelScreenshotHasThePanelsOwnSize)
{
    auto* panel = place ("LFO", 0);
    ASSERT_NE (panel, nullptr);
    juce::File written;
    ASSERT_TRUE (UnitMenu::takeScreenshot (*panel, written).wasOk());
    EXPECT_EQ (written.getParentDirectory(), screenshotsFolder().getChildFile ("LFO"));
    const auto image = juce::ImageFileFormat::loadFrom (written);
    EXPECT_EQ (image.getWidth(), 139);
    EXPECT_EQ (image.getHeight(), panel->getHeight());
}

TEST_F (PresetMenuTest, EveryKindsPresetLoadsBackThroughItsMenu)
{
    // For each kind in turn: a unit's values, moved away from the defaults,
    // are saved as the menu saves them and loaded through the menu onto a
    // second unit of the kind, which must then hold the same values and keep
    // its own jacks. A Dispatcher has no values to take.
    const auto values = [] (NodeBase& unit)
    {
        std::vector<double> result;
        const auto tree = unit.getStateForSaving().getChildWithName (StateKeys::params);
        for (int i = 0; i < tree.getNumChildren(); ++i)
            result.push_back ((double) tree.getChild (i)[StateKeys::pValue]);
        return result;
    };

    for (const auto& kind : unitKinds)
    {
        SCOPED_TRACE (kind.name);
        place (kind.name, 0);
        place (kind.name, 21);
        // Each placing rebuilds the panels.
        auto* sourcePanel = panelAt (0);
        auto* targetPanel = panelAt (21);
        ASSERT_NE (sourcePanel, nullptr);
        ASSERT_NE (targetPanel, nullptr);
        auto& source = *processor.getNodeInSlot (0);
        auto& target = *processor.getNodeInSlot (21);

        for (int i = 0; i < source.getNumParameters(); ++i)
        {
            juce::AudioProcessorParameter* parameter = source.getHostParameter (i);
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
        }
        {
            // A CVWriter takes no values from its host parameters (it writes
            // them): its stored values are set as a preset file may hold them.
            const juce::ScopedLock sl (processor.getCallbackLock());
            auto tree = source.getStateForSaving().getChildWithName (StateKeys::params);
            for (int i = 0; i < tree.getNumChildren(); ++i)
            {
                auto child = tree.getChild (i);
                const double min = child[StateKeys::pMin], max = child[StateKeys::pMax];
                if ((double) child[StateKeys::pValue] == (double) child[StateKeys::pDefault])
                    child.setProperty (StateKeys::pValue, min + 0.75 * (max - min), nullptr);
            }
        }
        const auto saved = values (source);
        if (!saved.empty())
        {
            EXPECT_NE (values (target), saved) << "the values were not moved from the defaults";
        }
        const auto targetJacks = target.getState().getChildWithName (StateKeys::io).createCopy();

        ASSERT_TRUE (UnitMenu::saveAs (*sourcePanel, "round trip").wasOk());
        const auto file = PresetFiles::unitUserFolder (kind.name).getChildFile ("round trip.pxp");
        const auto result = UnitMenu::load (*targetPanel, file);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        // The values pass through the float host parameters on the way in.
        const auto loaded = values (target);
        ASSERT_EQ (loaded.size(), saved.size());
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_NEAR (loaded[i], saved[i], 1e-5 * std::max (1.0, std::abs (saved[i]))) << "parameter " << i;
        EXPECT_TRUE (target.getState().getChildWithName (StateKeys::io).isEquivalentTo (targetJacks));

        processor.removeNode (0);
        processor.removeNode (21);
        settle();
    }
}

// What a scan left out shows in both menus as a line that cannot be chosen.
TEST_F (PresetMenuTest, MenusTellWhatTheScanLeftOut)
{
    auto* panel = place ("Sweep", 0);
    ASSERT_NE (panel, nullptr);
    writeUserPatch ("good");
    const auto unitFolder = PresetFiles::unitUserFolder ("Sweep");
    ASSERT_TRUE (unitFolder.createDirectory().wasOk());
    for (const auto& folder : {PresetFiles::patchUserFolder(), unitFolder})
    {
        // A name in Latin-1, not UTF-8.
        const auto extension = folder == unitFolder ? ".pxp" : ".pxpat";
        const auto path = folder.getFullPathName().toStdString() + "/caf\xe9" + extension;
        ASSERT_TRUE (folder.getChildFile ("x").replaceWithText ("x"));
        ASSERT_EQ (::rename (folder.getChildFile ("x").getFullPathName().toRawUTF8(), path.c_str()), 0);
    }

    // The note, in two lines of a menu's width.
    const juce::String line1 = "1 preset is not listed: its name is not (off)", line2 = "valid UTF-8. (off)";
    EXPECT_EQ (describe (BoardMenu::build (board())),
               (juce::StringArray {"user presets", "  good", "factory_presets", "  init [x]", "  --", line1, line2, "--",
                                   "save as preset", "load preset", "export as preset", "screenshot"}))
        << describe (BoardMenu::build (board())).joinIntoString ("|");
    EXPECT_EQ (describe (UnitMenu::build (*panel)),
               (juce::StringArray {"remove", "--", "user presets (off)", "factory_presets (off)", line1, line2, "--",
                                   "save as preset", "load preset", "export as preset", "--", "screenshot"}));
}

// Two notes in a menu stand apart, a separator between them, as the menu's
// items do: the folders nested too deep and the name that is not UTF-8, in
// the board menu and a unit menu.
TEST_F (PresetMenuTest, NotesInAMenuStandApart)
{
    auto* panel = place ("Sweep", 0);
    ASSERT_NE (panel, nullptr);
    const auto unitFolder = PresetFiles::unitUserFolder ("Sweep");
    for (const auto& folder : {PresetFiles::patchUserFolder(), unitFolder})
    {
        const auto extension = folder == unitFolder ? ".pxp" : ".pxpat";
        // 33 folders down, one deeper than the walks read.
        auto deep = folder;
        for (int depth = 1; depth <= 33; ++depth)
            deep = deep.getChildFile (juce::String (depth));
        ASSERT_TRUE (deep.createDirectory().wasOk());
        ASSERT_TRUE (deep.getChildFile ("deep" + juce::String (extension)).replaceWithText ("x"));
        // A name in Latin-1, not UTF-8.
        const auto path = folder.getFullPathName().toStdString() + "/caf\xe9" + extension;
        ASSERT_TRUE (folder.getChildFile ("x").replaceWithText ("x"));
        ASSERT_EQ (::rename (folder.getChildFile ("x").getFullPathName().toRawUTF8(), path.c_str()), 0);
    }

    // The notes' lines among a menu's own items, one entry per run of lines
    // between separators.
    const auto notesOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray notes;
        juce::String note;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (!item.isSeparator && !item.isEnabled && item.subMenu == nullptr)
            {
                note << (note.isEmpty() ? "" : " ") << item.text;
                continue;
            }
            if (note.isNotEmpty())
                notes.add (note);
            note.clear();
        }
        return notes;
    };
    const juce::StringArray notes {"Folders nested deeper than 32 levels are not listed.",
                                   "1 preset is not listed: its name is not valid UTF-8."};
    EXPECT_EQ (notesOf (BoardMenu::build (board())).joinIntoString ("|"), notes.joinIntoString ("|"))
        << describe (BoardMenu::build (board())).joinIntoString ("|");
    EXPECT_EQ (notesOf (UnitMenu::build (*panel)).joinIntoString ("|"), notes.joinIntoString ("|"))
        << describe (UnitMenu::build (*panel)).joinIntoString ("|");
}

// The walks as they run by default, in every list: the host's programs, the
// board menu's user and factory presets and a unit menu's. Presets 32
// folders below a preset folder are listed (a maker's packs nest a few
// levels); one folder deeper is left out, and the menus say so.
TEST_F (PresetMenuTest, EveryListShowsPresetsUpTo32FoldersDownAndTellsOfDeeperOnes)
{
    auto* panel = place ("Gain", 0);
    ASSERT_NE (panel, nullptr);
    const auto presets = presetsFolder();
    const std::pair<juce::File, const char*> folders[] = {
        {presets.getChildFile ("Factory"), ".pxpat"},
        {presets.getChildFile ("User"), ".pxpat"},
        {PresetFiles::unitFactoryFolder ("Gain"), ".pxp"},
        {PresetFiles::unitUserFolder ("Gain"), ".pxp"},
    };
    // "atN" lies N folders below the preset folder.
    for (const auto& [folder, extension] : folders)
    {
        auto at = folder;
        for (int depth = 0; depth <= 33; ++depth)
        {
            const auto file = at.getChildFile ("at" + juce::String (depth) + extension);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText ("x"));
            at = at.getChildFile (juce::String (depth + 1));
        }
    }
    juce::StringArray expected;
    for (int depth = 0; depth <= 32; ++depth)
        expected.add ("at" + juce::String (depth));
    expected.sort (true);
    const juce::String note = "Folders nested deeper than 32 levels are not listed.";

    const auto sorted = [] (juce::StringArray names)
    {
        names.sort (true);
        return names;
    };
    // The item texts of a menu's sub-menu, and whether the note is a line of
    // the menu itself.
    const auto itemsOf = [] (const juce::PopupMenu& menu, const juce::String& subMenu)
    {
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == subMenu && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
                    if (!inner.getItem().isSeparator)
                        names.add (inner.getItem().text);
        return names;
    };
    const auto tells = [&note] (const juce::PopupMenu& menu)
    {
        // A note takes as many disabled lines as it needs.
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (!it.getItem().isEnabled && !it.getItem().isSeparator && it.getItem().subMenu == nullptr)
                lines.add (it.getItem().text);
        return lines.joinIntoString (" ").contains (note);
    };

    // A host's new instance.
    PlexionAudioProcessor host;
    juce::StringArray programs;
    for (int i = 0; i < host.getNumPrograms(); ++i)
        programs.add (host.getProgramName (i));
    EXPECT_EQ (sorted (programs), expected);
    juce::StringArray userPresets;
    for (int i = 0; i < host.getNumUserPresets(); ++i)
        userPresets.add (host.getUserPreset (i).name);
    EXPECT_EQ (sorted (userPresets), expected);
    EXPECT_TRUE (host.getPresetLists()->gaps.contains (note)) << host.getPresetLists()->gaps.joinIntoString ("|");

    const auto boardMenu = BoardMenu::build (board());
    const auto unitMenu = UnitMenu::build (*panel);
    for (const auto& [what, menu] : {std::pair<const char*, const juce::PopupMenu*> {"board menu", &boardMenu},
                                     std::pair<const char*, const juce::PopupMenu*> {"unit menu", &unitMenu}})
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (sorted (itemsOf (*menu, "factory_presets")), expected);
        EXPECT_EQ (sorted (itemsOf (*menu, "user presets")), expected);
        EXPECT_TRUE (tells (*menu));
    }
}
