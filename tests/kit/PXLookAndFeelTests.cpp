/*
 * Tests the shared PXLookAndFeel by calling its drawing routines straight into off-screen images
 * and probing single pixels for colour, alpha and brightness. Each test builds a real JUCE widget
 * only to hand it to a draw call and never shows it. Text is checked through brightest and near,
 * which allow for anti-aliasing, while fills and outlines are compared exactly or by alpha
 * thresholds.
 */
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/PXLookAndFeel.h"

namespace
{
PXLookAndFeel& lf() { return PXLookAndFeel::getInstance(); }

// On the transparent default, any pixel with alpha above 0 was painted by the routine under test.
juce::Image canvas (int w, int h, juce::Colour background = juce::Colour (0x00000000))
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (background);
    return image;
}

// The brightest pixel of a region (text is anti-aliased: its core is the
// brightest part).
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Opaque black is the starting value, so an area with nothing brighter returns black; the
    // strict comparison keeps the first of equally bright pixels.
    juce::Colour best (0xff000000);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);
    return best;
}

// Anti-aliased text comes within a few levels of its colour.
bool near (juce::Colour a, juce::Colour b)
{
    // Allows up to 4 levels of difference in each of red, green and blue, and ignores alpha.
    return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4 &&
           std::abs (a.getBlue() - b.getBlue()) <= 4;
}
} // namespace

TEST (PXLookAndFeel, OneSharedInstance)
{
    // The same address from two calls shows a single instance.
    EXPECT_EQ (&PXLookAndFeel::getInstance(), &PXLookAndFeel::getInstance());
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &PXLookAndFeel::getInstance()) << "never the default";
    EXPECT_EQ (lf().findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff3a3a3a));
    EXPECT_EQ (lf().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff3f3f3f));
}

TEST (PXLookAndFeel, ButtonBackgroundBrightensUnlessToggledOn)
{
    struct Case
    {
        bool toggled, highlighted, down;
        float brightnessFactor;
    };
    const juce::Colour base (0xff404850);
    // Without a toggle, the factors combine, 1.2 × 1.25 = 1.5 when both highlighted and down;
    // toggled on, the base brightness holds even then.
    for (const auto& c : {Case {false, false, false, 1.0f}, Case {false, true, false, 1.2f}, Case {false, false, true, 1.25f},
                          Case {false, true, true, 1.5f}, Case {true, true, true, 1.0f}})
    {
        juce::TextButton button ("b");
        button.setSize (40, 20);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        auto image = canvas (40, 20);
        juce::Graphics g (image);
        lf().drawButtonBackground (g, button, base, c.highlighted, c.down);
        // Probes the centre pixel with a tolerance of 0.01 in brightness.
        EXPECT_NEAR (image.getPixelAt (20, 10).getBrightness(), base.getBrightness() * c.brightnessFactor, 0.01f)
            << c.toggled << c.highlighted << c.down;
    }
}

TEST (PXLookAndFeel, ComboBoxAndToggleKeepTheirOutlineAtAnySize)
{
    // A normal size, then one 5 px narrow and one 5 px low, to check that the outline survives
    // when there is almost no inside.
    for (const auto& size : {juce::Point<int> (60, 24), juce::Point<int> (5, 24), juce::Point<int> (60, 5)})
    {
        SCOPED_TRACE (size.toString());
        juce::ComboBox box;
        box.setSize (size.x, size.y);
        auto image = canvas (size.x, size.y);
        {
            juce::Graphics g (image);
            lf().drawComboBox (g, size.x, size.y, false, 0, 0, 0, 0, box);
        }
        // Idle: no fill, only the accent outline on the parent's background.
        if (size.x > 6 && size.y > 6)
        {
            EXPECT_EQ (image.getPixelAt (size.x / 2, size.y / 2).getAlpha(), 0);
        }
        // On every size, x = 2 on the middle row must be mostly opaque and strongly blue: the
        // outline.
        EXPECT_GT (image.getPixelAt (2, size.y / 2).getAlpha(), 100);
        EXPECT_GT (image.getPixelAt (2, size.y / 2).getBlue(), 150);

        juce::ToggleButton toggle ("t");
        toggle.setSize (size.x, size.y);
        auto toggleImage = canvas (size.x, size.y);
        {
            juce::Graphics g (toggleImage);
            // The arguments are not highlighted and down, so this draws the pressed state.
            lf().drawToggleButton (g, toggle, false, true);
        }
        EXPECT_GT (toggleImage.getPixelAt (2, size.y / 2).getAlpha(), 100);
        EXPECT_GT (toggleImage.getPixelAt (2, size.y / 2).getBlue(), 150);
        // Pressed, the inside is filled where there is an inside.
        if (size.x > 6 && size.y > 6)
        {
            EXPECT_EQ (toggleImage.getPixelAt (8, size.y / 2), juce::Colour (0xff4f4f4f));
        }
    }

    // Pressed, the box fills its inside.
    juce::ComboBox box;
    box.setSize (60, 24);
    auto image = canvas (60, 24);
    juce::Graphics g (image);
    lf().drawComboBox (g, 60, 24, true, 0, 0, 0, 0, box);
    EXPECT_EQ (image.getPixelAt (30, 12), juce::Colour (0xff4f4f4f));
}

TEST (PXLookAndFeel, PopupMenuItems)
{
    const juce::Rectangle<int> area (0, 0, 200, 30);
    const juce::Colour red (0xffff0000);

    // Inactive, not highlighted: grey text on the menu background, whatever
    // text colour is passed in.
    auto image = canvas (200, 30);
    {
        juce::Graphics g (image);
        // Arguments: not a separator, inactive, not highlighted, not ticked, no sub-menu; the red
        // text colour passed last must not show.
        lf().drawPopupMenuItem (g, area, false, false, false, false, false, "unavailable", {}, nullptr, &red);
    }
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff1f1f1f));
    // The text area lies between the tick column on the left and the arrow on the right.
    EXPECT_TRUE (near (brightest (image, {24, 6, 152, 18}), juce::Colour (0xff808080)));

    // Highlighted, ticked, with a sub-menu: the pink circle left, the arrow right.
    image = canvas (200, 30);
    {
        juce::Graphics g (image);
        // Arguments: active, highlighted, ticked and with a sub-menu.
        lf().drawPopupMenuItem (g, area, false, true, true, true, true, "factory", {}, nullptr, nullptr);
    }
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff2ba7c6));
    EXPECT_EQ (image.getPixelAt (12, 15), juce::Colour (0xffcc2f88));
    EXPECT_EQ (image.getPixelAt (186, 15), juce::Colour (0xfff0f0f0));
    EXPECT_TRUE (near (brightest (image, {24, 6, 152, 18}), juce::Colour (0xfff0f0f0)));

    // A separator draws only its line.
    image = canvas (200, 30);
    {
        juce::Graphics g (image);
        lf().drawPopupMenuItem (g, area, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // Near the top edge nothing is drawn; across the middle row the line is.
    EXPECT_EQ (image.getPixelAt (100, 3).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (100, 15).getAlpha(), 0);
}

TEST (PXLookAndFeel, LabelsIgnoreTheirOwnColours)
{
    juce::Label label ("l", "W");
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    label.setSize (40, 20);
    // Black background, so the text is the brightest thing in the image.
    auto image = canvas (40, 20, juce::Colours::black);
    juce::Graphics g (image);
    lf().drawLabel (g, label);
    // Thin strokes never cover a whole pixel: the text is neutral light
    // grey, not the label's red.
    const auto text = brightest (image, {0, 0, 40, 20});
    // High brightness with near-zero saturation means grey-white text rather than red.
    EXPECT_GT (text.getBrightness(), 0.5f);
    EXPECT_LT (text.getSaturation(), 0.05f);
}
