/*
 * Checks that KRImageButton sizes itself from its picture's shape and paints the picture inside a
 * frame, dimmed when disabled; each check paints the button into an image and reads pixels back.
 */
#include <gtest/gtest.h>

#include "kit/KRImageButton.h"

namespace
{
juce::Image solid (int w, int h, juce::Colour colour)
{
    // Fills every pixel with one colour, so any sampled picture pixel has a known value.
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::Image paintOf (KRImageButton& button)
{
    // Renders the button at its current size into a cleared ARGB image, so exact pixel colours can
    // be read back.
    juce::Image out (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (out);
    button.paintEntireComponent (g, false);
    return out;
}
} // namespace

TEST (KRImageButton, PreferredWidthKeepsThePicturesShape)
{
    // The preferred width scales the picture to a height of 180: 360 / 240 * 180 = 270.
    EXPECT_FLOAT_EQ (KRImageButton (solid (360, 240, juce::Colours::red)).getPreferredWidth(), 270.0f);
    EXPECT_FLOAT_EQ (KRImageButton (solid (69, 372, juce::Colours::red)).getPreferredWidth(), 69.0f / 372.0f * 180.0f);
    // A picture that could not be made has no width, and paints its frame.
    KRImageButton broken {juce::Image()};
    EXPECT_EQ (broken.getPreferredWidth(), 0.0f);
    broken.setSize (40, 100);
    EXPECT_EQ (paintOf (broken).getPixelAt (22, 50), juce::Colour (0xff464646)); // a 4 px frame strip
}

TEST (KRImageButton, PaintsThePictureInsetInItsFrame)
{
    KRImageButton button (solid (100, 200, juce::Colours::red));
    button.setSize (80, 186); // picture 90 wide: x = 40 - 45 + 3 = -2
    auto image = paintOf (button);
    EXPECT_EQ (image.getPixelAt (40, 2), juce::Colour (0xff464646)) << "frame";
    EXPECT_EQ (image.getPixelAt (40, 100), juce::Colour (0xffff0000)) << "picture";
    EXPECT_EQ (image.getPixelAt (40, 184), juce::Colour (0xff464646));

    button.setEnabled (false);
    image = paintOf (button);
    // A disabled button lays a translucent grey over the picture; the channels are compared within
    // 1 to allow for rounding in the blend.
    const auto dimmed = juce::Colour (0xffff0000).overlaidWith (juce::Colour (0xaa505050));
    EXPECT_NEAR (image.getPixelAt (40, 100).getRed(), dimmed.getRed(), 1);
    EXPECT_NEAR (image.getPixelAt (40, 100).getGreen(), dimmed.getGreen(), 1);
}
