#include <gtest/gtest.h>

#include "EditorWindowFixture.h"
#include "FileSystemLimits.h"
#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/BoardMenu.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "editor/panels/TessalyPanel.h"
#include "editor/panels/UnitMenu.h"
#include "editor/presets/PresetFiles.h"
#include "kit/KRAlertWindow.h"
#include "kit/PXLookAndFeel.h"
#include "kit/TextWrap.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The board and unit menus driven as a person does: right clicks, the keys
// of the menus, clicks into the naming dialog, JUCE's file chooser and their
// buttons.
struct PresetMenuWindow : gui::EditorWindowTest
{
    // Right-clicks at a screen point and waits for the menu. The pointer then
    // leaves the menu, so the keys start from no highlighted item.
    static ::testing::AssertionResult openMenuAt (juce::Point<int> screen)
    {
        auto& desktop = juce::Desktop::getInstance();
        const int windows = desktop.getNumComponents();
        if (!gui::click (screen, 3))
            return ::testing::AssertionFailure() << "xdotool failed";
        auto open = gui::waitFor ("the menu", [&] { return desktop.getNumComponents() > windows; });
        if (!open)
            return open;
        if (auto shown = waitForNewestWindow(); !shown)
            return shown;
        gui::mouseMove ({1900, 1070});
        // The menu takes the pointer's leaving in on its timer.
        return gui::waitForTimerTicks (10);
    }

    // Waits until the newest window (a menu, a sub-menu or a dialog) shows.
    static ::testing::AssertionResult waitForNewestWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        auto* newest = desktop.getComponent (desktop.getNumComponents() - 1);
        if (newest == nullptr || !gui::waitUntilShown (*newest))
            return ::testing::AssertionFailure() << "the newest window did not show";
        return gui::waitUntilPainted (*newest);
    }

    // Opens the highlighted item's sub-menu with the Right key.
    static ::testing::AssertionResult openSubMenu (const juce::String& keysBefore)
    {
        auto& desktop = juce::Desktop::getInstance();
        const int windows = desktop.getNumComponents();
        gui::key (keysBefore + " Right");
        if (auto open = gui::waitFor ("the sub-menu", [&] { return desktop.getNumComponents() > windows; }); !open)
            return open;
        return waitForNewestWindow();
    }

    // The open modal alert window, once there is one.
    static juce::AlertWindow* waitForAlert()
    {
        juce::AlertWindow* alert = nullptr;
        EXPECT_TRUE (gui::waitFor ("a dialog",
                                   [&]
                                   {
                                       alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                                       return alert != nullptr && alert->isShowing();
                                   }));
        if (alert != nullptr)
        {
            EXPECT_TRUE (gui::waitUntilShown (*alert));
        }
        return alert;
    }

    static juce::Button* buttonOf (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    // Types a name into the naming dialog and presses "Save".
    static bool nameAndSave (const juce::String& name)
    {
        auto* dialog = waitForAlert();
        if (dialog == nullptr || dialog->getName() != "Name your new preset")
            return false;
        auto* field = dialog->getTextEditor ("filename");
        auto* save = buttonOf (*dialog, "Save");
        if (field == nullptr || save == nullptr || field->getText() != "untitled")
            return false;
        gui::click (gui::screenCentre (*field));
        gui::key ("ctrl+a BackSpace");
        gui::type (name);
        if (!gui::waitFor ("the typed name", [&] { return dialog->getTextEditorContents ("filename") == name; }))
            return false;
        juce::Component::SafePointer<juce::Component> gone (dialog);
        gui::click (gui::screenCentre (*save));
        return gui::waitFor ("the dialog to close", [&] { return gone == nullptr; });
    }

    // "save as preset" through the board menu opened at a point of the board
    // (keys: down to the item and Return), named "mypatch", while files can
    // grow to fileSizeLimit bytes only when one is given; the alert that
    // follows, or nullptr with a failure added.
    static juce::AlertWindow* saveMyPatchRefused (juce::Point<int> at, const juce::String& keys,
                                                  std::optional<rlim_t> fileSizeLimit = std::nullopt)
    {
        if (!openMenuAt (at))
        {
            ADD_FAILURE() << "the board menu did not open";
            return nullptr;
        }
        gui::key (keys);
        std::optional<ScopedFileSizeLimit> full;
        if (fileSizeLimit.has_value() && !full.emplace (*fileSizeLimit).isApplied())
        {
            ADD_FAILURE() << "the file size limit was not applied";
            return nullptr;
        }
        if (!nameAndSave ("mypatch"))
        {
            ADD_FAILURE() << "the naming dialog did not save";
            return nullptr;
        }
        return waitForAlert();
    }

    static void dismissAlert (juce::AlertWindow& alert)
    {
        juce::Component::SafePointer<juce::Component> gone (&alert);
        if (auto* ok = buttonOf (alert, "OK"))
            gui::click (gui::screenCentre (*ok));
        EXPECT_TRUE (gui::waitFor ("the dialog to close", [&] { return gone == nullptr; }));
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    TempDataFolder data;
};
} // namespace

TEST_F (PresetMenuWindow, BoardPresetSavedLoadedBackAndPathsRefused)
{
    processor.createNode (getUnitTypeIndex ("Tessaly"), 2);
    ASSERT_TRUE (settled());
    const auto background = onBoard (1200, 700);

    // "save as preset": with no user presets the first key lands on
    // "factory_presets", the second on "save as preset".
    ASSERT_TRUE (openMenuAt (background));
    gui::saveScreenSnapshot ("board-menu");
    gui::key ("Down Down Return");
    ASSERT_TRUE (nameAndSave ("mypatch"));
    const auto saved = PresetFiles::patchUserFolder().getChildFile ("mypatch.pxpat");
    ASSERT_TRUE (gui::waitUntil ([&] { return saved.existsAsFile(); }));
    juce::MemoryBlock savedBytes;
    saved.loadFileAsData (savedBytes);
    EXPECT_EQ (savedBytes, state());

    // Change the board, then "user presets" > "mypatch".
    processor.createNode (getUnitTypeIndex ("Gain"), 30);
    ASSERT_TRUE (settled());
    ASSERT_TRUE (openMenuAt (background));
    ASSERT_TRUE (openSubMenu ("Down"));
    gui::saveScreenSnapshot ("board-menu-user-presets");
    gui::key ("Return");
    EXPECT_TRUE (gui::waitFor ("the preset's board", [this] { return processor.getNodeInSlot (30) == nullptr; }));
    ASSERT_TRUE (settled());
    ASSERT_NE (processor.getNodeInSlot (2), nullptr);
    EXPECT_EQ (processor.getNodeInSlot (2)->getName(), "Tessaly");
    EXPECT_EQ (processor.getCurrentProgram(), 1000);

    // Reopened, the menu ticks it.
    ASSERT_TRUE (openMenuAt (background));
    ASSERT_TRUE (openSubMenu ("Down"));
    gui::saveScreenSnapshot ("board-menu-ticked");
    const auto menu = BoardMenu::build (board());
    bool ticked = false;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        ticked = ticked || (it.getItem().text == "mypatch" && it.getItem().isTicked);
    EXPECT_TRUE (ticked);
    gui::key ("Escape Escape");
    closeModals();

    // "../evil": an alert, and no file anywhere.
    ASSERT_TRUE (openMenuAt (background));
    gui::key ("Down Down Down Return");
    ASSERT_TRUE (nameAndSave ("../evil"));
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "A preset name cannot hold / or \\ or start with ~.");
    gui::saveScreenSnapshot ("board-menu-refused-name");
    dismissAlert (*alert);
    EXPECT_FALSE (presetsFolder().getChildFile ("evil.pxpat").exists());
    EXPECT_EQ (data.folder.findChildFiles (juce::File::findFiles, true, "*evil*").size(), 0);

    // "screenshot": a PNG of the board's size on screen.
    ASSERT_TRUE (openMenuAt (background));
    gui::key ("Down Down Down Down Down Down Return");
    ASSERT_TRUE (
        gui::waitUntil ([] { return screenshotsFolder().findChildFiles (juce::File::findFiles, false, "*.png").size() == 1; }));
    const auto shot =
        juce::ImageFileFormat::loadFrom (screenshotsFolder().findChildFiles (juce::File::findFiles, false, "*.png")[0]);
    EXPECT_EQ (shot.getWidth(), board().getWidth());
    EXPECT_EQ (shot.getHeight(), board().getHeight());
}

TEST_F (PresetMenuWindow, APresetSavedOnAFullDiskIsToldAndTheOldOneKept)
{
    processor.createNode (getUnitTypeIndex ("Tessaly"), 2);
    ASSERT_TRUE (settled());
    const auto background = onBoard (1200, 700);

    // An earlier "mypatch", smaller than the board's state.
    const auto folder = PresetFiles::patchUserFolder();
    const auto saved = folder.getChildFile ("mypatch.pxpat");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (saved.replaceWithText (juce::String::repeatedString ("old preset ", 50)));
    const auto oldBytes = saved.loadFileAsString();
    constexpr rlim_t limit = 1024;
    ASSERT_GT (state().getSize(), (size_t) limit);

    // "save as preset" (below "user presets" and "factory_presets") while
    // files can grow to 1 KB only, as on a disk that fills up part-way.
    juce::Component::SafePointer<juce::AlertWindow> alert (saveMyPatchRefused (background, "Down Down Down Return", limit));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Could not save mypatch.pxpat: the file would be larger than the system allows.");
    ASSERT_TRUE (gui::waitUntilPainted (*alert));
    gui::saveScreenSnapshot ("board-menu-save-failed");

    // The old preset is whole and nothing else is in its folder.
    EXPECT_EQ (saved.loadFileAsString(), oldBytes);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
    ASSERT_NE (alert, nullptr);
    dismissAlert (*alert);
}

// Each way a save is refused, told in the alert window with every line of
// the message fitting the window and none ending the message on one word
// alone ("is." on a line of its own).
TEST_F (PresetMenuWindow, EveryRefusedSaveIsToldWithNoWordLeftAlone)
{
    processor.createNode (getUnitTypeIndex ("Tessaly"), 2);
    ASSERT_TRUE (settled());
    const auto background = onBoard (1200, 700);
    const auto folder = PresetFiles::patchUserFolder();
    const auto target = folder.getChildFile ("mypatch.pxpat");
    const auto elsewhere = data.folder.getChildFile ("shared/mypatch.pxpat");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory().wasOk());

    struct Case
    {
        const char* what;
        std::function<bool()> prepare;
        juce::String told;
        // A regular file is listed under "user presets", one more item
        // above "save as preset".
        bool listed = false, diskFull = false;
    };
    const Case cases[] = {
        {"read-only", [&] { return target.replaceWithText ("old") && ::chmod (target.getFullPathName().toRawUTF8(), 0444) == 0; },
         target.getFullPathName() + " is read-only, and it is left as it is.", true},
        {"fifo", [&] { return ::mkfifo (target.getFullPathName().toRawUTF8(), 0600) == 0; },
         target.getFullPathName() + " is a FIFO, not a file, and it is left as it is."},
        {"folder", [&] { return target.createDirectory().wasOk(); },
         target.getFullPathName() + " is a folder, not a file, and it is left as it is."},
        // A link to a read-only file outside the preset folders, listed as
        // the preset it names.
        {"link-to-read-only",
         [&]
         {
             return elsewhere.replaceWithText ("old") && ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0444) == 0 &&
                    elsewhere.createSymbolicLink (target, false);
         },
         target.getFullPathName() + " is a link to " + elsewhere.getFullPathName() +
             ", which is read-only, and it is left as it is.",
         true},
        {"disk-full", [&] { return true; }, "the file would be larger than the system allows.", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.prepare());
        juce::Component::SafePointer<juce::AlertWindow> alert (
            saveMyPatchRefused (background, c.listed ? "Down Down Down Return" : "Down Down Return",
                                c.diskFull ? std::optional<rlim_t> (1024) : std::nullopt));
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Could not save mypatch.pxpat: " + c.told);
        ASSERT_TRUE (gui::waitUntilPainted (*alert));
        gui::saveScreenSnapshot (juce::String ("save-refused-") + c.what);

        // The lines the window draws: each fits, the last holds more than
        // one word, and together they fit above the button.
        auto* kitAlert = dynamic_cast<KRAlertWindow*> (alert.getComponent());
        ASSERT_NE (kitAlert, nullptr);
        auto& lookAndFeel = PXLookAndFeel::getInstance();
        const auto width = PXLookAndFeel::alertTextWidth (*alert);
        const auto lines = TextWrap::lines (alert->getName(), lookAndFeel.getAlertWindowTitleFont(), width);
        ASSERT_GE (lines.size(), 2) << lines.joinIntoString ("|");
        for (const auto& line : lines)
            EXPECT_LE (lookAndFeel.getAlertWindowTitleFont().getStringWidthFloat (line), width) << line;
        EXPECT_TRUE (lines[lines.size() - 1].containsChar (' ')) << lines.joinIntoString ("|");
        const auto layout = lookAndFeel.layOutAlertText (*kitAlert);
        EXPECT_EQ (layout.getNumLines(), lines.size());
        auto* ok = buttonOf (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        EXPECT_LE (30.0f + layout.getHeight(), (float) ok->getY()) << lines.joinIntoString ("|");

        dismissAlert (*alert);
        ::chmod (target.getFullPathName().toRawUTF8(), 0644);
        ASSERT_TRUE (target.deleteRecursively());
    }
}

TEST_F (PresetMenuWindow, UnitPresetSavedChangedAndLoadedBack)
{
    processor.createNode (getUnitTypeIndex ("Tessaly"), 0);
    processor.createNode (getUnitTypeIndex ("Charger"), 24);
    ASSERT_TRUE (settled());
    auto panel = holdPanel<TessalyPanel> (0);
    ASSERT_NE (panel.get(), nullptr);
    gui::saveSnapshot (*panel, "tessaly-panel");
    ASSERT_NE (panelAt (3, 1), nullptr);
    gui::saveSnapshot (*panelAt (3, 1), "charger-panel");
    gui::saveSnapshot (*editor, "editor-tessaly-charger");
    // The unit, found in its slot at each use; its address only to compare.
    const auto unit = [this]() -> NodeBase&
    {
        if (auto* u = processor.getNodeInSlot (0))
            return *u;
        throw std::runtime_error ("no unit in slot 0");
    };
    const auto* const unitBefore = &unit();
    const int first = unit().getFirstHostParameter();
    const float savedDelay = unit().getParameterValue (0);

    // A free spot of the face: the menu's "remove", then "save as preset".
    const auto face = gui::screenPoint (*panel, {10, 340});
    ASSERT_TRUE (openMenuAt (face));
    gui::saveScreenSnapshot ("unit-menu");
    gui::key ("Down Down Return");
    ASSERT_TRUE (nameAndSave ("t1"));
    ASSERT_TRUE (gui::waitUntil ([] { return PresetFiles::unitUserFolder ("Tessaly").getChildFile ("t1.pxp").existsAsFile(); }));

    panel->getKnob ("delay").setValue (1.25f, true);
    ASSERT_NEAR (unit().getParameterValue (0), 1.25f, 1e-6f);

    ASSERT_TRUE (openMenuAt (face));
    ASSERT_TRUE (openSubMenu ("Down Down"));
    gui::saveScreenSnapshot ("unit-menu-user-presets");
    gui::key ("Return");
    EXPECT_TRUE (gui::waitUntil ([&] { return std::abs (unit().getParameterValue (0) - savedDelay) < 1e-6f; }));
    EXPECT_EQ (unit().getFirstHostParameter(), first);
    EXPECT_EQ (&unit(), unitBefore) << "the preset went into the unit, not a new one";
    EXPECT_TRUE (gui::waitUntil ([&] { return std::abs (panel->getKnob ("delay").getValue() - savedDelay) < 1e-6f; }));
    EXPECT_EQ (panel->presetKind, 1);
    EXPECT_EQ (panel->presetName, "t1");
}

TEST_F (PresetMenuWindow, SweepPresetLoadedIntoAnLfoIsRefused)
{
    processor.createNode (getUnitTypeIndex ("Sweep"), 0);
    processor.createNode (getUnitTypeIndex ("LFO"), 5);
    ASSERT_TRUE (settled());
    auto* sweepPanel = panelAt (0, 0);
    auto* lfoPanel = panelAt (5, 0);
    ASSERT_TRUE (sweepPanel != nullptr && lfoPanel != nullptr);
    const auto sweepFile = data.folder.getChildFile ("sweep.pxp");
    ASSERT_TRUE (UnitMenu::exportTo (*sweepPanel, sweepFile).wasOk());
    const auto lfoBefore = processor.getNodeInSlot (5)->getState().createCopy();

    // "load preset" in JUCE's own file chooser: the path typed into its
    // file name box, then "Open".
    ASSERT_TRUE (openMenuAt (gui::screenPoint (*lfoPanel, {10, 340})));
    gui::key ("Down Down Down Return");
    juce::FileChooserDialogBox* chooser = nullptr;
    ASSERT_TRUE (gui::waitUntil (
        [&]
        {
            chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return chooser != nullptr && chooser->isShowing();
        }));
    ASSERT_TRUE (gui::waitUntilShown (*chooser));
    juce::TextEditor* nameBox = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* box = dynamic_cast<juce::TextEditor*> (child); box != nullptr && box->isShowing())
                nameBox = box;
            find (*child);
        }
    };
    find (*chooser);
    ASSERT_NE (nameBox, nullptr);
    gui::saveScreenSnapshot ("unit-menu-file-chooser");
    gui::click (gui::screenCentre (*nameBox));
    gui::key ("ctrl+a BackSpace");
    gui::type (sweepFile.getFullPathName());
    ASSERT_TRUE (gui::waitUntil ([&] { return nameBox->getText() == sweepFile.getFullPathName(); })) << nameBox->getText();
    juce::Button* open = nullptr;
    std::function<void (juce::Component&)> findOpen = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Open")
                open = button;
            findOpen (*child);
        }
    };
    findOpen (*chooser);
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (gui::waitUntil ([&] { return open->isEnabled(); }));
    gui::click (gui::screenCentre (*open));
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "This is a preset for Sweep module, not for this one.");
    gui::saveScreenSnapshot ("unit-menu-wrong-kind");
    dismissAlert (*alert);
    EXPECT_TRUE (processor.getNodeInSlot (5)->getState().isEquivalentTo (lfoBefore));
}

// The data folder reached through a link, and links from the preset folders
// back to their real paths: the right click opens the menu, and each preset
// shows once.
TEST_F (PresetMenuWindow, BoardMenuOpensOverLinksBackToThePresetFolders)
{
    const auto real = data.folder.getChildFile ("real");
    const auto linked = data.folder.getChildFile ("linked");
    const auto presets = real.getChildFile ("Korvane/Plexion/Presets");
    for (auto* path : {"User/one.pxpat", "User/sub/two.pxpat", "Factory/init.pxpat", "Factory/sub/f.pxpat"})
    {
        const auto file = presets.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (state().getData(), state().getSize()));
    }
    const auto link = [] (const juce::File& target, const juce::File& at)
    { return ::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; };
    ASSERT_TRUE (link (real, linked));
    for (auto* folder : {"User", "Factory"})
    {
        ASSERT_TRUE (link (presets.getChildFile (folder), presets.getChildFile (folder).getChildFile ("back")));
        ASSERT_TRUE (link (presets.getChildFile (folder), presets.getChildFile (folder).getChildFile ("sub/back")));
    }
    setenv ("PLEXION_DATA_DIR", linked.getFullPathName().toRawUTF8(), 1);

    ASSERT_TRUE (openMenuAt (onBoard (1200, 700)));
    gui::saveScreenSnapshot ("board-menu-over-links");
    const auto lists = processor.getPresetLists();
    juce::StringArray user, factory;
    for (const auto& entry : lists->user)
        user.add (entry.name);
    for (const auto& entry : lists->factory)
        factory.add (entry.name);
    user.sort (false);
    EXPECT_EQ (user.joinIntoString (","), "one,two");
    EXPECT_EQ (factory.joinIntoString (","), "init,f");
    gui::key ("Escape");
    closeModals();
}
