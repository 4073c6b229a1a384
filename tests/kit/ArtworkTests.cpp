/*
 * Checks the rendered control artwork against a fixed table of strip sizes and frame counts: each
 * strip must match the geometry the kit reports, come back as the same cached image, and have
 * frames that are not empty and differ from their neighbours. Small helpers cut a strip into
 * equal-height frames, count mostly opaque pixels and compare two images pixel by pixel. When
 * PLEXION_ARTWORK_DIR names an absolute folder, the first test also writes each strip and a
 * contact sheet there as PNGs. Two more tests sample knob frames along circles and check icon path
 * bounds against a 32-pixel box.
 */
#include <gtest/gtest.h>

#include "kit/artwork/Artwork.h"
#include "kit/artwork/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// One row of expected values; frames are stacked vertically in the strip, so each frame is height
// / frames tall, e.g. 192 / 3 = 64 for a knob, square with its 64 width.
struct ControlAsset
{
    AssetId id;
    const char* name;
    int width, height, frames;
};

// The widgets' frame arithmetic depends on these exact sizes.
const ControlAsset controlAssets[] = {
    {AssetId::knob0, "knob0", 64, 192, 3},
    {AssetId::knob1, "knob1", 64, 192, 3},
    {AssetId::knob2, "knob2", 64, 192, 3},
    {AssetId::knob3, "knob3", 64, 192, 3},
    {AssetId::knob4, "knob4", 64, 192, 3},
    {AssetId::knob5, "knob5", 64, 192, 3},
    {AssetId::knob6, "knob6", 64, 192, 3},
    {AssetId::knob7, "knob7", 64, 192, 3},
    {AssetId::jack, "jack", 32, 64, 2},
    {AssetId::leverTwoWay, "lever-two-way", 36, 144, 4},
    {AssetId::leverThreeWay, "lever-three-way", 32, 216, 6},
    {AssetId::bypass, "bypass", 55, 160, 4},
    {AssetId::power, "power", 18, 72, 4},
    {AssetId::invert, "invert", 20, 80, 4},
    {AssetId::write, "write", 49, 184, 4},
    {AssetId::screw, "screw", 23, 17, 1},
    {AssetId::logo, "logo", 1024, 1024, 1},
    {AssetId::monitorEmblem, "monitor-emblem", 64, 24, 1},
};

// Slices the strip into equal horizontal bands; for the three-way lever (216 tall, 6 frames) h is
// 36 and frame 2 covers rows 72 to 107. Integer division drops any leftover rows at the bottom.
juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    const int h = strip.getHeight() / frames;
    return strip.getClippedImage ({0, index * h, strip.getWidth(), h});
}

// Only alpha above 128 counts, so faint antialiased edges do not make a frame look drawn; an empty
// image gives 0.
int opaquePixels (const juce::Image& image)
{
    int count = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += data.getPixelColour (x, y).getAlpha() > 128 ? 1 : 0;
    return count;
}

// Walks a's size only and stops at the first differing colour; callers pass two frames of one
// strip, which share a size.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

// PLEXION_ARTWORK_DIR names a folder to receive every asset as a PNG, for
// people to review.
juce::File artworkFolder()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PLEXION_ARTWORK_DIR", {});
    // A default File means no folder; the test compares against it to decide whether to write
    // anything.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream writes at the end of an existing file, so without the delete a rerun
    // would append the new PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A fatal assertion here returns from this helper only; the calling test goes on to the next
    // asset.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Every control asset on one dark sheet, each strip at twice its size (the
// logo smaller), its frames side by side.
juce::Image contactSheet()
{
    // Worked layout: a knob frame is 64 x 64, zoomed to 128, so a three-frame knob row piece is 3
    // * (128 + 4) = 396 wide; from x 16 the third knob ends at 1236, and the fourth would end past
    // 1264 (1280 minus the gap), so it starts a new row.
    constexpr int zoom = 2, gap = 16;
    juce::Image sheet (juce::Image::ARGB, 1280, 840, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff2b2d31));
    int x = gap, y = gap, rowHeight = 0;
    for (const auto& asset : controlAssets)
    {
        const auto& strip = getArtwork (asset.id);
        const bool isLogo = asset.id == AssetId::logo;
        // The 1024-pixel logo is drawn at 192 square instead of doubled, which would not fit the
        // 1280-wide sheet.
        const int frameW = isLogo ? 192 : asset.width * zoom;
        const int frameH = isLogo ? 192 : asset.height / asset.frames * zoom;
        const int width = asset.frames * (frameW + 4);
        if (x + width > sheet.getWidth() - gap)
        {
            x = gap;
            // rowHeight holds the tallest frame of the finished row, so the next row starts clear
            // of it.
            y += rowHeight + gap;
            rowHeight = 0;
        }
        for (int f = 0; f < asset.frames; ++f)
            g.drawImage (frameOf (strip, asset.frames, f),
                         {(float) (x + f * (frameW + 4)), (float) y, (float) frameW, (float) frameH});
        x += width + gap;
        rowHeight = juce::jmax (rowHeight, frameH);
    }
    // The vector icons, at twice their size, in the light grey of the panels.
    g.setColour (juce::Colour (0xfff0f0f0));
    // The icons go in one row below the last asset row, 80 pixels apart; a 32-pixel icon scaled by
    // 2 is 64 wide and leaves a 16-pixel gap.
    for (int i = 0; i <= (int) IconId::highCut; ++i)
        g.fillPath (iconPath ((IconId) i),
                    juce::AffineTransform::scale (2.0f).translated ((float) (gap + i * 80), (float) (y + rowHeight + gap)));
    return sheet;
}
} // namespace

TEST (Artwork, EveryControlAssetHasItsGeometryAndVisibleDistinctFrames)
{
    for (const auto& asset : controlAssets)
    {
        SCOPED_TRACE (asset.name);
        const auto geometry = getAssetGeometry (asset.id);
        EXPECT_EQ (geometry.width, asset.width);
        EXPECT_EQ (geometry.height, asset.height);
        EXPECT_EQ (geometry.frames, asset.frames);

        const auto& image = getArtwork (asset.id);
        // Fatal here because the frame slicing below assumes these exact dimensions.
        ASSERT_EQ (image.getWidth(), asset.width);
        ASSERT_EQ (image.getHeight(), asset.height);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        // Comparing addresses shows the second call hands back the very same image object rather
        // than a fresh drawing.
        EXPECT_EQ (&getArtwork (asset.id), &image) << "drawn once, then cached";

        for (int f = 0; f < asset.frames; ++f)
        {
            const auto frame = frameOf (image, asset.frames, f);
            // The threshold is a twentieth of the frame: for a 64 x 64 knob frame more than 204
            // pixels must be mostly opaque.
            EXPECT_GT (opaquePixels (frame), frame.getWidth() * frame.getHeight() / 20) << "frame " << f << " is empty";
            if (f > 0)
            {
                // Only neighbouring frames are compared; two non-adjacent frames may still be
                // identical.
                EXPECT_FALSE (samePixels (frame, frameOf (image, asset.frames, f - 1))) << "frame " << f;
            }
        }
    }

    if (const auto folder = artworkFolder(); folder != juce::File())
    {
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& asset : controlAssets)
            writePng (getArtwork (asset.id), folder.getChildFile (juce::String (asset.name) + ".png"));
        writePng (contactSheet(), folder.getChildFile ("contact-sheet.png"));
    }
}

TEST (Artwork, KnobBodyLeavesTheScaleArcFree)
{
    // The scale arc around a knob lies at radius 23.7 from the frame centre:
    // the body must not paint over it, and must cover the pointer's reach.
    for (int style = 0; style < 8; ++style)
    {
        SCOPED_TRACE (style);
        // The eight knob strips are reached by stepping from knob0 by the style number; frame 0 is
        // 64 x 64, so (32, 32) is its centre.
        const auto frame = frameOf (getArtwork ((AssetId) ((int) AssetId::knob0 + style)), 3, 0);
        const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
        for (float angle = 0.0f; angle < juce::MathConstants<float>::twoPi; angle += 0.1f)
        {
            const auto at = [&] (float r)
            {
                // Rounds to the nearest pixel; at angle 0 and radius 23.7 this samples (56, 32).
                // Steps of 0.1 radian give 63 samples per knob.
                return data.getPixelColour (juce::roundToInt (32.0f + r * std::cos (angle)),
                                            juce::roundToInt (32.0f + r * std::sin (angle)));
            };
            // Alpha under 64 lets the arc show through nearly untouched, while alpha 255 at radius
            // 19 proves the body is solid where the pointer reaches.
            EXPECT_LT (at (23.7f).getAlpha(), 64) << angle;
            EXPECT_EQ (at (19.0f).getAlpha(), 255) << angle;
        }
    }
}

TEST (Artwork, IconsFillTheir32PixelBox)
{
    for (int i = 0; i <= (int) IconId::highCut; ++i)
    {
        const auto bounds = iconPath ((IconId) i).getBounds();
        EXPECT_FALSE (bounds.isEmpty()) << i;
        // Strokes 3 wide reach 1.5 beyond the centre lines at the box edges.
        EXPECT_TRUE (juce::Rectangle<float> (-2.0f, -2.0f, 36.0f, 36.0f).contains (bounds)) << i << " " << bounds.toString();
        // Width above 28 makes each icon span nearly the whole box across; height is not checked.
        EXPECT_GT (bounds.getWidth(), 28.0f) << i;
    }
}
