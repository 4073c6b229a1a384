#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/EditorLayout.h"

TEST (EditorLayout, ScaleAndSizesFollowTheUserAreaWidth)
{
    struct Case
    {
        int userAreaWidth;
        float scale;
        int listWidth, width, height;
    };
    const Case cases[] = {
        {1280, 0.6236988f, 112, 1126, 638},
        {1366, 0.6656035f, 119, 1201, 681},
        {1440, 0.7016611f, 126, 1266, 718},
        {1539, 0.7499003f, 134, 1353, 767},
        {1540, 0.75f, 135, 1354, 768},
        {1920, 0.75f, 135, 1354, 768},
        {3840, 0.75f, 135, 1354, 768},
        // A display that reports no usable width still gets a window.
        {0, minimumEditorScale, 54, 541, 307},
        {-5, minimumEditorScale, 54, 541, 307},
        {100, minimumEditorScale, 54, 541, 307},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.userAreaWidth);
        const float s = editorScaleFor (c.userAreaWidth);
        EXPECT_NEAR (s, c.scale, 1e-6f);
        const auto layout = editorLayoutFor (s);
        EXPECT_EQ (layout.listWidth, c.listWidth);
        EXPECT_EQ (layout.width, c.width);
        EXPECT_EQ (layout.height, c.height);
    }
    EXPECT_EQ (editorLayoutFor (0.0f).scale, minimumEditorScale);
}

using EditorWindow = EditorFixture;

TEST_F (EditorWindow, ChildrenShareTheWindowAtItsScale)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1354, 768));
    EXPECT_EQ (editor->getUnitBrowser().getBounds(), juce::Rectangle<int> (0, 0, 135, 768));
    EXPECT_EQ (board().getBounds(), juce::Rectangle<int> (135, 0, 1219, 768));

    // The shadow lies over the board, on top, and lets clicks through.
    auto* shadow = editor->getChildComponent (editor->getNumChildComponents() - 1);
    EXPECT_EQ (shadow->getBounds(), board().getBounds());
    editor->setVisible (true);
    EXPECT_EQ (editor->getComponentAt (400, 400), &board());

    // The power button and the About spot at their logical places.
    EXPECT_EQ (board().getPowerButton().getBounds(), juce::Rectangle<int> (1112, 29, 14, 14));
    EXPECT_EQ (board().getAboutSpot().getBounds(), juce::Rectangle<int> (87, 10, 55, 55));
}

TEST_F (EditorWindow, AboutBoxCoversTheEditorUntilClicked)
{
    auto& about = editor->getAboutBox();
    EXPECT_EQ (about.getParentComponent(), nullptr);

    auto& spot = board().getAboutSpot();
    spot.mouseUp (mouseEventAt (spot, {20, 20}));
    ASSERT_EQ (about.getParentComponent(), editor.get());
    EXPECT_EQ (editor->getIndexOfChildComponent (&about), editor->getNumChildComponents() - 1);
    EXPECT_EQ (about.getBounds(), editor->getLocalBounds());

    about.mouseUp (mouseEventAt (about, {5, 5}));
    EXPECT_EQ (about.getParentComponent(), nullptr);
}

TEST_F (EditorWindow, PaintsTheBoardItsPanelsAndTheBrowser)
{
    for (auto [kind, slot] : {std::pair ("Tessaly", 0),
                              {"Sweep", 3},
                              {"Gain", 6},
                              {"LFO", 8},
                              {"kalMuro", 12},
                              {"Dispatcher", 18},
                              {"Nimbrel", 21},
                              {"Charger", 26},
                              {"Adsr", 29},
                              {"Palette", 33},
                              {"CVWriter", 40}})
        placeUnit (processor, kind, slot);
    settle();
    board().getPanels()[1]->mouseUp (mouseEventAt (*board().getPanels()[1], {30, 200}));

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto folder = juce::SystemStats::getEnvironmentVariable ("PLEXION_SCREENSHOT_DIR", {});
    if (folder.isNotEmpty())
    {
        auto file = juce::File (folder).getChildFile ("editor.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The selected Sweep's yellow frame: logical x 291 + 3 on the board.
    const auto frame = image.getPixelAt (135 + (int) (294 * 0.75f), (int) (300 * 0.75f));
    EXPECT_GT (frame.getRed(), 200);
    EXPECT_GT (frame.getGreen(), 180);
    EXPECT_LT (frame.getBlue(), 120);
    // The browser's grey body beside the board.
    EXPECT_EQ (image.getPixelAt (60, 20), juce::Colour (0xff505050));
}
