#include <gtest/gtest.h>

#include "kit/DeviceImageCache.h"

namespace
{
const auto translucent = juce::Colour (0x80c06040);

juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    juce::Image one (juce::Image::RGB, 1, 1, false);
    juce::Graphics g (one);
    g.fillAll (bottom);
    g.setColour (top);
    g.fillAll();
    return one.getPixelAt (0, 0);
}

bool same (juce::Colour a, juce::Colour b)
{
    const auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 1; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}

// Paints through the cache at a device scale, under a repaint of several
// areas (the caller's coordinates), onto black.
juce::Image paintThroughCache (DeviceImageCache& cache, float scale, juce::Rectangle<int> area, juce::Rectangle<int> part,
                               const juce::RectangleList<int>& repaint, const DeviceImageCache::Render& render)
{
    juce::Image target (juce::Image::RGB, 800, 600, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (repaint);
    cache.drawPart (g, area, part, render);
    return target;
}
} // namespace

// A copy goes by device-pixel tiles: they must meet without a gap (black
// showing) or an overlap (a translucent picture blended twice), at any
// scale, and cover exactly the repaint's areas inside the part asked for.
TEST (DeviceImageCache, TiledCopiesMeetExactlyAndStayInsideTheRepaintAndThePart)
{
    const auto expected = over (translucent, juce::Colours::black);
    const juce::Rectangle<int> area (13, 7, 420, 330);

    struct Case
    {
        float scale;
        juce::Rectangle<int> part;
    };
    const Case cases[] = {{1.0f, area}, {0.75f, area}, {1.5f, area}, {1.25f, {40, 30, 300, 200}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        juce::RectangleList<int> repaint;
        repaint.add ({0, 0, 500, 400}); // all of it first, then scattered areas
        for (int pass = 0; pass < 2; ++pass)
        {
            DeviceImageCache cache;
            const auto image =
                paintThroughCache (cache, c.scale, area, c.part, repaint, [] (juce::Graphics& g) { g.fillAll (translucent); });
            const auto shown = repaint.getBounds().getIntersection (area).getIntersection (c.part);
            int wrong = 0, outside = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    // Pixels whose centre lies a pixel clear of every edge.
                    const auto p = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) / c.scale;
                    const auto inside = [&] (juce::Rectangle<int> r)
                    { return r.toFloat().reduced (1.0f / c.scale + 0.01f).contains (p); };
                    const auto near = [&] (juce::Rectangle<int> r) { return r.toFloat().expanded (1.0f / c.scale).contains (p); };
                    bool inRepaint = false, nearRepaint = false;
                    for (const auto& r : repaint)
                    {
                        inRepaint = inRepaint || inside (r.getIntersection (shown));
                        nearRepaint = nearRepaint || near (r.getIntersection (shown));
                    }
                    const auto colour = image.getPixelAt (x, y);
                    if (inRepaint && !same (colour, expected))
                        ++wrong;
                    if (!nearRepaint && colour != juce::Colours::black)
                        ++outside;
                }
            EXPECT_EQ (wrong, 0) << "pass " << pass;
            EXPECT_EQ (outside, 0) << "pass " << pass;

            repaint.clear();
            for (int i = 0; i < 12; ++i)
                repaint.add ({17 + 37 * i, 11 + 29 * i, 21, 17});
        }
    }
}

// A clear tile is left out of a copy, but a tile with one pixel, wherever it
// lies in it, is not.
TEST (DeviceImageCache, TilesWithASinglePixelAreCopied)
{
    const juce::Rectangle<int> area (0, 0, 300, 200);
    const juce::Point<int> dots[] = {{0, 0}, {47, 0}, {48, 0}, {95, 95}, {96, 47}, {299, 199}, {150, 199}};
    DeviceImageCache cache;
    const auto image = paintThroughCache (cache, 1.0f, area, area, juce::RectangleList<int> (area),
                                          [&dots] (juce::Graphics& g)
                                          {
                                              g.setColour (juce::Colours::white);
                                              for (const auto d : dots)
                                                  g.fillRect (d.x, d.y, 1, 1);
                                          });
    for (const auto d : dots)
        EXPECT_EQ (image.getPixelAt (d.x, d.y), juce::Colours::white) << d.toString();
    EXPECT_EQ (image.getPixelAt (200, 100), juce::Colours::black);
}
