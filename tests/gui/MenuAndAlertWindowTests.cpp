/*
 * Real pointer and keyboard input is sent to styled popup menus and a KRAlertWindow shown on
 * screen. Each test opens its window, waits through the ModalComponentManager until the menu or
 * alert is shown and painted, and only then sends keys or clicks. Choices come back through
 * asynchronous callbacks, which the tests poll with waitUntil.
 */
#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "engine/FolderWalk.h"
#include "kit/KRAlertWindow.h"
#include "kit/PXLookAndFeel.h"

namespace
{
// A plain surface to anchor menus to and to park the pointer on.
struct Surface : juce::Component
{
    // The pointer is parked at (380, 280), the far corner from where menus open at (20, 20).
    Surface() { setSize (400, 300); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff303030)); }
};
} // namespace

TEST (StyledPopupMenu, KeyboardPicksAnItem)
{
    Surface surface;
    gui::ShownWindow window (surface);
    // The pointer rests away from where the menu opens, so it highlights nothing.
    ASSERT_TRUE (gui::mouseMove (gui::screenPoint (surface, {380, 280})));

    // Two Down presses from no highlight land on "load preset", so Return yields 11. The submenu
    // and the disabled item lie below and are never reached.
    auto menu = makeStyledPopupMenu();
    juce::PopupMenu more = makeStyledPopupMenu();
    more.addItem (30, "Inside");
    menu.addItem (10, "save preset");
    menu.addItem (11, "load preset", true, true);
    menu.addSubMenu ("factory", more, true, nullptr, true);
    menu.addSeparator();
    menu.addItem (12, "unavailable", false);

    // -1 means the callback has not run yet; the menu itself returns only item ids or 0.
    int result = -1;
    // A one-pixel target at surface point (20, 20) anchors the menu near the top-left corner, away
    // from the parked pointer.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                            juce::Rectangle<int> (gui::screenPoint (surface, {20, 20}), gui::screenPoint (surface, {21, 21}))),
                        [&result] (int chosen) { result = chosen; });
    // The open menu is modal component 0. Keys are sent only after it is both shown and painted.
    ASSERT_TRUE (gui::waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    ASSERT_TRUE (gui::waitUntilShown (*juce::ModalComponentManager::getInstance()->getModalComponent (0)));
    ASSERT_TRUE (gui::waitUntilPainted (*juce::ModalComponentManager::getInstance()->getModalComponent (0)));

    ASSERT_TRUE (gui::key ("Down Down"));
    gui::saveScreenSnapshot ("styled-popup-menu");
    ASSERT_TRUE (gui::key ("Return"));
    EXPECT_TRUE (gui::waitUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 11);
}

TEST (KRAlertWindow, TakesATypedNameAfterAClickIntoItsField)
{
    KRAlertWindow alert ("Name your new preset", "", juce::MessageBoxIconType::NoIcon);
    // No look and feel is set here, so this checks that the alert picks up the shared
    // PXLookAndFeel instance by itself.
    EXPECT_EQ (&alert.getLookAndFeel(), &PXLookAndFeel::getInstance());
    alert.addTextEditor ("name", "", "");
    // Return maps to OK (result 1) and Escape to Cancel (result 0).
    alert.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    int result = -1;
    alert.setTopLeftPosition (200, 200);
    // The last argument keeps the alert from deleting itself on dismissal. This is required
    // because it lives on the stack and is read again after closing.
    alert.enterModalState (true, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
    ASSERT_TRUE (gui::waitUntilShown (alert));
    ASSERT_TRUE (gui::waitUntilPainted (alert));

    auto* field = alert.getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (gui::click (gui::screenCentre (*field)));
    // The apostrophe, quotes and slash must reach the field verbatim.
    ASSERT_TRUE (gui::type ("it's \"my\" drums/2"));
    EXPECT_TRUE (gui::waitUntil ([&] { return alert.getTextEditorContents ("name") == "it's \"my\" drums/2"; }))
        << alert.getTextEditorContents ("name");
    gui::saveScreenSnapshot ("alert-window-typed-name");

    ASSERT_TRUE (gui::key ("Return"));
    EXPECT_TRUE (gui::waitUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 1);
    EXPECT_EQ (alert.getTextEditorContents ("name"), "it's \"my\" drums/2");
}

// A note of what a preset list left out, on a folder behind a long path: the
// menu stays about as narrow as its items, and the note's last line still
// names the folder.
TEST (StyledPopupMenu, ANoteKeepsTheMenuNarrowAndNamesItsFolder)
{
    Surface surface;
    gui::ShownWindow window (surface);
    ASSERT_TRUE (gui::mouseMove (gui::screenPoint (surface, {380, 280})));

    // One cut folder must yield exactly one gap note.
    FolderWalk::Result walk;
    walk.cutFolders.add ("/home/someone/.local/share/Korvane/Plexion/Presets/User/samples/a pack/ten thousand snares");
    const auto notes = walk.describeGaps();
    ASSERT_EQ (notes.size(), 1);

    auto menu = makeStyledPopupMenu();
    menu.addItem (10, "save as preset");
    addStyledNote (menu, notes[0]);
    menu.addItem (11, "export as preset");
    juce::StringArray noteLines;
    // Only the note's lines are disabled items, so collecting those yields exactly the note.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isEnabled)
            noteLines.add (it.getItem().text);
    ASSERT_EQ (noteLines.size(), PXLookAndFeel::menuNoteLines);
    EXPECT_TRUE (noteLines[0].startsWith ("Only the first 50000 entries")) << noteLines.joinIntoString ("|");
    EXPECT_TRUE (noteLines[noteLines.size() - 1].endsWith ("/ten thousand snares")) << noteLines.joinIntoString ("|");

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
        juce::Rectangle<int> (gui::screenPoint (surface, {20, 20}), gui::screenPoint (surface, {21, 21}))));
    ASSERT_TRUE (gui::waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    auto* shown = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_TRUE (gui::waitUntilShown (*shown));
    ASSERT_TRUE (gui::waitUntilPainted (*shown));
    gui::saveScreenSnapshot ("styled-popup-menu-note");
    // The note's lines, the item's margins and the menu's border.
    EXPECT_LE (shown->getWidth(), 400) << noteLines.joinIntoString ("|");
    ASSERT_TRUE (gui::key ("Escape"));
    // Waiting until no modal component remains leaves no menu open for later tests.
    EXPECT_TRUE (gui::waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
}
