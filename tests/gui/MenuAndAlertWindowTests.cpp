#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "kit/KRAlertWindow.h"
#include "kit/PXLookAndFeel.h"

namespace
{
// A plain surface to anchor menus to and to park the pointer on.
struct Surface : juce::Component
{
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

    auto menu = makeStyledPopupMenu();
    juce::PopupMenu more = makeStyledPopupMenu();
    more.addItem (30, "Inside");
    menu.addItem (10, "save preset");
    menu.addItem (11, "load preset", true, true);
    menu.addSubMenu ("factory", more, true, nullptr, true);
    menu.addSeparator();
    menu.addItem (12, "unavailable", false);

    int result = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                            juce::Rectangle<int> (gui::screenPoint (surface, {20, 20}), gui::screenPoint (surface, {21, 21}))),
                        [&result] (int chosen) { result = chosen; });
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
    EXPECT_EQ (&alert.getLookAndFeel(), &PXLookAndFeel::getInstance());
    alert.addTextEditor ("name", "", "");
    alert.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    int result = -1;
    alert.setTopLeftPosition (200, 200);
    alert.enterModalState (true, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
    ASSERT_TRUE (gui::waitUntilShown (alert));
    ASSERT_TRUE (gui::waitUntilPainted (alert));

    auto* field = alert.getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (gui::click (gui::screenCentre (*field)));
    ASSERT_TRUE (gui::type ("it's \"my\" drums/2"));
    EXPECT_TRUE (gui::waitUntil ([&] { return alert.getTextEditorContents ("name") == "it's \"my\" drums/2"; }))
        << alert.getTextEditorContents ("name");
    gui::saveScreenSnapshot ("alert-window-typed-name");

    ASSERT_TRUE (gui::key ("Return"));
    EXPECT_TRUE (gui::waitUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 1);
    EXPECT_EQ (alert.getTextEditorContents ("name"), "it's \"my\" drums/2");
}
