/*
 * Renders a picture once per scale into an image of device pixels, then copies only the needed
 * pixels back out on each paint. drawPart re-renders when the scale, the area or the image size
 * changes, and then calls findUsedTiles to mark which 48-pixel tiles hold any non-clear pixel.
 * Each paint intersects the clip, the area and the part, maps that to device pixels and copies
 * either one rectangle or the used and touched tiles. isTileUsed reads the tile map that
 * findUsedTiles builds, so a render must always precede it.
 */
#include "kit/DeviceImageCache.h"

#include <cmath>

void DeviceImageCache::drawPart (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> part, const Render& render)
{
    if (area.isEmpty())
        return;

    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Rounded up and at least 1, so a width of 101 at scale 1.5 gives 152 device pixels, and a
    // tiny area still gets a valid image.
    const int w = juce::jmax (1, (int) std::ceil ((float) area.getWidth() * s));
    const int h = juce::jmax (1, (int) std::ceil ((float) area.getHeight() * s));

    // Any mismatch re-renders, including a move of the area at the same size, because the render
    // is drawn relative to cachedArea.
    if (!image.isValid() || s != scale || area != cachedArea || image.getWidth() != w || image.getHeight() != h)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics ig (image);
        // Moves the caller's area to the image's corner and then scales, so render can draw in the
        // caller's own coordinates.
        ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (s));
        render (ig);
        scale = s;
        cachedArea = area;
        // The tile map must be rebuilt with every new image, or isTileUsed would describe the old
        // picture.
        findUsedTiles();
    }

    const auto visible = g.getClipBounds().getIntersection (area).getIntersection (part);
    if (visible.isEmpty())
        return;

    // Only the pixels that are being painted, back through the context's own
    // scale: a plain copy, which the renderer blits instead of resampling it.
    const auto toDevice = [&] (juce::Rectangle<int> r)
    { return ((r - area.getPosition()).toFloat() * s).getSmallestIntegerContainer().getIntersection (image.getBounds()); };
    // Places a device rectangle of the image back at its caller position: source position divided
    // by s, then offset by the area's corner.
    const auto copy = [&] (juce::Rectangle<int> source)
    {
        g.drawImageTransformed (image.getClippedImage (source),
                                juce::AffineTransform::translation ((float) source.getX(), (float) source.getY())
                                    .scaled (1.0f / s)
                                    .translated ((float) area.getX(), (float) area.getY()));
    };

    // For example, area at (10,10), visible (10,10,5,5) and s = 2 give the device rectangle
    // (0,0,10,10).
    const auto source = toDevice (visible);
    if (source.isEmpty())
        return;
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // Tiles of the device's pixels on a grid from the image's corner, so that
    // they meet without a gap or an overlap. A clear tile is never copied;
    // another is copied when the repaint touches it (tested a pixel wider,
    // in the caller's coordinates), or at once when the area is small.
    const int firstColumn = source.getX() / tileSize, lastColumn = (source.getRight() - 1) / tileSize;
    const int firstRow = source.getY() / tileSize, lastRow = (source.getBottom() - 1) / tileSize;
    // Up to 96 by 96 device pixels are copied in a single call once any tile under them is used.
    const bool small = source.getWidth() <= 2 * tileSize && source.getHeight() <= 2 * tileSize;
    bool anyUsed = false;
    // Stops at the first used tile, because one is enough to rule out an entirely clear region.
    for (int row = firstRow; row <= lastRow && !anyUsed; ++row)
        for (int column = firstColumn; column <= lastColumn && !anyUsed; ++column)
            anyUsed = isTileUsed (column, row);
    if (!anyUsed)
        return;
    if (small)
    {
        copy (source);
        return;
    }
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
        {
            if (!isTileUsed (column, row))
                continue;
            const auto tile =
                juce::Rectangle<int> (column * tileSize, row * tileSize, tileSize, tileSize).getIntersection (source);
            const auto callerArea = (tile.toFloat() / s).getSmallestIntegerContainer().expanded (1) + area.getPosition();
            bool touched;
            {
                const juce::Graphics::ScopedSaveState test (g);
                // reduceClipRegion reports whether any clip remains, and the scoped save restores
                // the clip afterwards, so this only tests the tile.
                touched = g.reduceClipRegion (callerArea);
            }
            if (touched)
                copy (tile);
        }
}

void DeviceImageCache::findUsedTiles()
{
    // Rounds up, so a width of 100 gives 3 columns and the last tile is partial.
    tileColumns = (image.getWidth() + tileSize - 1) / tileSize;
    const int rows = (image.getHeight() + tileSize - 1) / tileSize;
    usedTiles.assign ((size_t) (tileColumns * rows), false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < image.getWidth(); ++x)
            if (line[x].getAlpha() != 0)
            {
                // The rest of this tile's row of pixels tells nothing new.
                usedTiles[(size_t) ((y / tileSize) * tileColumns + x / tileSize)] = true;
                // Jumps to the tile's last pixel, so the loop's increment lands on the next tile's
                // first column; x = 5 becomes 47, then 48.
                x = (x / tileSize + 1) * tileSize - 1;
            }
    }
}

bool DeviceImageCache::isTileUsed (int column, int row) const
{
    const auto index = (size_t) (row * tileColumns + column);
    // A column outside the grid, or a row whose index falls outside the map, including a negative
    // one that wraps to a huge size_t, reads as clear.
    return column >= 0 && column < tileColumns && index < usedTiles.size() && usedTiles[index];
}

DeviceImageCache::Render DeviceImageCache::stretched (const juce::Image& source, juce::Rectangle<int> area)
{
    // The source is captured by reference, so it must outlive the returned Render.
    return [&source, area] (juce::Graphics& g)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    };
}
