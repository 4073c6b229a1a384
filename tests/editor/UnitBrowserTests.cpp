#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/UnitPictures.h"
#include "editor/panels/GenericPanel.h"
#include "engine/Constants.h"

using UnitBrowser = EditorFixture;

TEST_F (UnitBrowser, ItemsFollowThePictureShapesAtTheEditorsWidth)
{
    auto& wrapper = editor->getUnitBrowser();
    auto& viewport = wrapper.getViewport();
    auto& list = viewport.getList();
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 36, 135, 744));
    EXPECT_EQ (list.getWidth(), 129);
    EXPECT_EQ (list.getTotalHeight (129), 2800);
    EXPECT_EQ (list.getHeight(), 2800);

    struct Case
    {
        const char* kind;
        int x, width, itemHeight;
    };
    const Case cases[] = {
        {"Tessaly", 12, 104, 212},   {"Sweep", 12, 104, 212},      {"kalMuro", 6, 117, 132}, {"Nimbrel", 6, 117, 152},
        {"Charger", 12, 104, 212},   {"Pressure", 12, 104, 212},   {"Palette", 6, 117, 152}, {"Gain", 29, 71, 212},
        {"LFO", 29, 71, 212},        {"EnvFollower", 29, 71, 212}, {"Adsr", 29, 71, 212},    {"Regulator", 29, 71, 212},
        {"Dispatcher", 46, 37, 212}, {"CVWriter", 46, 37, 212},
    };
    const auto& buttons = list.getButtons();
    ASSERT_EQ (buttons.size(), std::size (cases));
    int top = 0;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.kind);
        const auto& b = *buttons[i];
        EXPECT_EQ (b.getName(), c.kind);
        EXPECT_EQ (b.getX(), c.x);
        EXPECT_EQ (b.getWidth(), c.width);
        // Centred in its item.
        EXPECT_EQ (b.getY(), top + (c.itemHeight - b.getHeight()) / 2);
        top += c.itemHeight;
    }
}

TEST_F (UnitBrowser, APictureJustNarrowerThanTheListIsNotShrunk)
{
    auto& list = editor->getUnitBrowser().getViewport().getList();
    list.setSize (106, 3000);
    const auto& tessaly = *list.getButtons().front();
    EXPECT_EQ (tessaly.getX(), 1);
    EXPECT_EQ (tessaly.getWidth(), 104);
}

TEST_F (UnitBrowser, EveryKindGetsItsPresetAndScreenshotFolders)
{
    for (const char* kind : unitNames)
    {
        SCOPED_TRACE (kind);
        EXPECT_TRUE (presetsFolder().getChildFile (kind).getChildFile ("User").isDirectory());
        EXPECT_TRUE (presetsFolder().getChildFile (kind).getChildFile ("Factory").isDirectory());
        EXPECT_TRUE (screenshotsFolder().getChildFile (kind).isDirectory());
    }
    // Never one folder whose name holds a separator.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findDirectories, false, "*\\*").size(), 0);
}

TEST_F (UnitBrowser, PicturesAreTheUnitsPanels)
{
    const auto& buttons = editor->getUnitBrowser().getViewport().getList().getButtons();
    for (size_t k = 0; k < buttons.size(); ++k)
    {
        SCOPED_TRACE (unitNames[k]);
        const auto& picture = buttons[k]->getImage();
        EXPECT_EQ (picture.getWidth(), PXPanel::naturalWidth (getUnitInfo (unitNames[k]).width));
        EXPECT_EQ (picture.getHeight(), 371);
        // The panel's dark edge and grey frame.
        EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, 0).getAlpha(), 255);
        EXPECT_EQ (picture.getPixelAt (3, 200), juce::Colour (0xff9e9fa0));
    }
}

// Every kind's picture is its panel with the controls laid out, not the bare
// face a panel shows before its first layout.
TEST_F (UnitBrowser, PicturesShowThePanelsControls)
{
    for (int kind = 0; kind < numUnitKinds; ++kind)
    {
        SCOPED_TRACE (unitNames[(size_t) kind]);
        const auto& picture = getUnitPicture (kind, board());
        GenericPanel bare (board(), kind);
        const auto face = bare.createComponentSnapshot (bare.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (picture.getBounds(), face.getBounds());

        int differing = 0;
        for (int y = 0; y < face.getHeight(); y += 2)
            for (int x = 0; x < face.getWidth(); x += 2)
                differing += picture.getPixelAt (x, y) != face.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, face.getWidth() * face.getHeight() / 4 / 50) << "under 2 % of the face differs";
    }
}
