#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/KRLabel.h"
#include "kit/PXFont.h"

namespace
{
// The rightmost and lowest columns and rows holding painted pixels.
juce::Rectangle<int> paintedArea (const juce::Image& image)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

// Paints the label into an image wider and higher than the label itself.
juce::Image paintWithMargin (KRLabel& label, int margin = 40)
{
    juce::Image image (juce::Image::ARGB, label.getWidth() + margin, label.getHeight() + margin, true);
    juce::Graphics g (image);
    label.paint (g);
    return image;
}
} // namespace

TEST (KRLabel, SetupLimitsTheHeightAndSetsEverything)
{
    struct Case
    {
        float height, expected;
    };
    for (const auto c : {Case {0.0f, 0.1f}, Case {-3.0f, 0.1f}, Case {17.786667f, 17.786667f}, Case {20000.0f, 10000.0f}})
    {
        KRLabel label;
        label.setup ("pan", c.height, juce::Colour (0xfff0f0f0), 8.0f, juce::Justification::centredLeft);
        EXPECT_FLOAT_EQ (label.getFontHeight(), c.expected);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), pxFont (c.expected).getHeight());
        EXPECT_EQ (label.getText(), "pan");
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xfff0f0f0));
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (label.gap, 8.0f);
    }
}

TEST (KRLabel, HangsUnderItsComponent)
{
    juce::Component knob;
    knob.setBounds (37, 68, 64, 64);
    KRLabel label;
    label.setup ("pan", 17.0f, juce::Colours::white, 8.0f, juce::Justification::centred);
    label.setAttachedComponent (&knob);

    label.updatePosition();
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (37, 124, 64, 19));

    label.extraWidth = 16.0f;
    label.gap = 3.68f;
    label.updatePosition();
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (29, 128, 80, 19)); // 132 - 3.68 truncated

    KRLabel loose;
    loose.setBounds (1, 2, 3, 4);
    loose.updatePosition(); // nothing attached: stays
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST (KRLabel, PaintsOneCutLineWithoutEllipsis)
{
    KRLabel label;
    label.setup ("threshold threshold threshold", 17.786667f, juce::Colours::white, 8.0f, juce::Justification::centredLeft);
    label.setBounds (0, 0, 40, 19);

    const auto painted = paintedArea (paintWithMargin (label));
    ASSERT_FALSE (painted.isEmpty());
    EXPECT_LE (painted.getRight(), 40) << "nothing drawn past the label's width";
    EXPECT_GT (painted.getRight(), 30) << "the box is filled up to the last glyph that fits";

    // The same text, wide enough, draws further: the cut line was not
    // shortened by an ellipsis.
    label.setBounds (0, 0, 400, 19);
    EXPECT_GT (paintedArea (paintWithMargin (label)).getRight(), 100);

    // While the editor is open the label draws nothing and the editor fills it.
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (paintedArea (paintWithMargin (label)).isEmpty());
    label.setBounds (0, 0, 120, 30);
    EXPECT_EQ (label.getCurrentTextEditor()->getBounds(), juce::Rectangle<int> (0, 0, 120, 30));
    label.hideEditor (true);
}

TEST (KRLabel, LayoutCacheIsBoundedAndFollowsTheFont)
{
    KRLabel label;
    label.setup ("name", 17.0f, juce::Colours::white, 8.0f, juce::Justification::centred);

    // A zero-size label builds nothing on resize; its first paint does.
    label.setBounds (0, 0, 0, 19);
    EXPECT_EQ (label.getNumCachedLayouts(), 0u);
    label.setBounds (0, 0, 64, 19);
    EXPECT_EQ (label.getNumCachedLayouts(), 1u);

    // Every distinct value text a knob shows gets a layout, but the cache
    // keeps only the newest ones.
    for (int i = 0; i < 200; ++i)
    {
        label.setText (juce::String (i) + "%", juce::dontSendNotification);
        (void) paintWithMargin (label);
    }
    EXPECT_EQ (label.getNumCachedLayouts(), KRLabel::maxCachedLayouts);

    // The same text at another height, without a resize, is laid out again.
    label.setText ("Hg", juce::dontSendNotification);
    label.setFontHeight (10.0f);
    const int small = paintedArea (paintWithMargin (label)).getHeight();
    label.setFontHeight (18.0f);
    const int large = paintedArea (paintWithMargin (label)).getHeight();
    EXPECT_GT (large, small + 4);

    // A font set through the base class is noticed as well.
    label.juce::Label::setFont (pxFont (6.0f));
    EXPECT_LT (paintedArea (paintWithMargin (label)).getHeight(), small);
}
