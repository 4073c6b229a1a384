#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/UnitPictures.h"
#include "engine/Constants.h"
#include "units/UnitFactory.h"

#include <algorithm>

using UnitBrowser = EditorFixture;

TEST_F (UnitBrowser, ItemsFollowThePictureShapesAtTheEditorsWidth)
{
    auto& wrapper = editor->getUnitBrowser();
    auto& viewport = wrapper.getViewport();
    auto& list = viewport.getList();
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 36, 135, 744));
    EXPECT_EQ (list.getWidth(), 129);

    // By the kind's width in cells. A picture is 371 high and 69.5 wide per
    // cell (whole pixels), shown 180 high; one wider than the 129-wide list
    // is shrunk to 113 across. Its button is 4 larger than the picture, its
    // item 32 higher, and the list has 32 to spare.
    struct Item
    {
        int cells, x, width, itemHeight;
    };
    const Item items[] = {
        {1, 46, 37, 212}, // 69 -> 33.5 wide
        {2, 29, 71, 212}, // 139 -> 67.4 wide
        {3, 12, 104, 212}, // 208 -> 100.9 wide
        {4, 6, 117, 182}, // 278 -> 134.9 wide, shrunk to 150.8 high
        {5, 6, 117, 152}, // 347 -> 168.4 wide, shrunk to 120.8 high
        {6, 6, 117, 132}, // 417 -> 202.3 wide, shrunk to 100.6 high
    };
    const auto& buttons = list.getButtons();
    ASSERT_EQ (buttons.size(), (size_t) numUnitKinds);
    int top = 0;
    for (size_t k = 0; k < buttons.size(); ++k)
    {
        SCOPED_TRACE (unitNames[k]);
        const int cells = unitKinds[k].width;
        const auto* item = std::find_if (std::begin (items), std::end (items), [cells] (auto& i) { return i.cells == cells; });
        ASSERT_NE (item, std::end (items)) << "no item worked out for a kind " << cells << " cells wide: add it above";
        const auto& b = *buttons[k];
        EXPECT_EQ (b.getName(), unitNames[k]);
        EXPECT_EQ (b.getX(), item->x);
        EXPECT_EQ (b.getWidth(), item->width);
        // Centred in its item.
        EXPECT_EQ (b.getY(), top + (item->itemHeight - b.getHeight()) / 2);
        top += item->itemHeight;
    }
    EXPECT_EQ (list.getTotalHeight (129), top + 32);
    EXPECT_EQ (list.getHeight(), top + 32);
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
        PXPanel bare (board(), unitNames[(size_t) kind]);
        const auto face = bare.createComponentSnapshot (bare.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (picture.getBounds(), face.getBounds());

        int differing = 0;
        for (int y = 0; y < face.getHeight(); y += 2)
            for (int x = 0; x < face.getWidth(); x += 2)
                differing += picture.getPixelAt (x, y) != face.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, face.getWidth() * face.getHeight() / 4 / 50) << "under 2 % of the face differs";
    }
}
