#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/EditorLayout.h"
#include "kit/KRKnob.h"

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

// The README's pictures: each board of every kind as the tests lay them out
// (testing/TestBoards.h), every output patched and every host parameter of
// its units moved away from its default. With PLEXION_SCREENSHOT_DIR set the
// pictures are written there, the first board as editor.png and any later
// one as editor-2.png, editor-3.png, ...; a folder that does not exist fails
// the test rather than leaving the old pictures in place unnoticed.
TEST_F (EditorWindow, PaintsTheBoardItsPanelsAndTheBrowser)
{
    const auto emptyBoard = saveState (processor);
    const auto folder = juce::SystemStats::getEnvironmentVariable ("PLEXION_SCREENSHOT_DIR", {});
    const auto boards = everyKindBoards();
    for (int b = 0; b < (int) boards.size(); ++b)
    {
        const auto& layout = boards[(size_t) b];
        const auto fileName = boardFileName ("editor", b, ".png");
        SCOPED_TRACE (fileName);
        if (b > 0)
        {
            processor.setStateInformation (emptyBoard.getData(), (int) emptyBoard.getSize());
            settle();
        }
        placeLayout (processor, layout);
        settle();
        ASSERT_TRUE (board().changeUnits ([this] { patchEveryOutput (processor); }));
        settle();
        for (const auto& [k, slot] : layout)
        {
            auto* unit = processor.getNodeInSlot (slot);
            ASSERT_NE (unit, nullptr) << unitNames[(size_t) k];
            for (int i = 0; i < unit->getNumParameters(); ++i)
                if (auto* host = unit->getHostParameter (i))
                    host->setValueNotifyingHost (std::fmod (0.137f + 0.291f * (float) (i + 3 * k), 1.0f));
        }
        // The knobs take a host's value a moment later, on the shared tick.
        ASSERT_TRUE (dispatchPostedMessages());
        ASSERT_TRUE (dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + KRKnob::hostChangeDelayMs));
        ASSERT_EQ (board().getPanels().size(), layout.size());

        if (folder.isNotEmpty())
        {
            const auto into = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
            ASSERT_TRUE (into.isDirectory()) << "PLEXION_SCREENSHOT_DIR: no folder " << into.getFullPathName();
            const auto file = into.getChildFile (fileName);
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (
                editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), out));
            out.flush();
            EXPECT_TRUE (out.getStatus().wasOk()) << file.getFullPathName();
        }

        // The browser's grey body beside the board.
        EXPECT_EQ (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (60, 20),
                   juce::Colour (0xff505050));

        // The Sweep, selected, on the board that holds it: its yellow frame at
        // logical x 291 + 3 on the board, the Sweep being the second kind,
        // after the Tessaly's three cells.
        const int sweepSlot = slotOf (layout, getUnitTypeIndex ("Sweep"));
        if (sweepSlot < 0)
            continue;
        ASSERT_EQ (sweepSlot, 3);
        auto* sweep = panelAt (sweepSlot);
        ASSERT_NE (sweep, nullptr);
        sweep->mouseUp (mouseEventAt (*sweep, {30, 200}));
        const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f)
                               .getPixelAt (135 + (int) (294 * 0.75f), (int) (300 * 0.75f));
        EXPECT_GT (frame.getRed(), 200);
        EXPECT_GT (frame.getGreen(), 180);
        EXPECT_LT (frame.getBlue(), 120);
    }
}
