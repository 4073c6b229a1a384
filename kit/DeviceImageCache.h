#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// A picture kept at the resolution of the device it is painted on. The
// first paint at a scale renders it (through render, in the caller's own
// coordinates) into an image of the device's pixels; later paints at that
// scale copy the image pixel for pixel, without resampling. Painting at
// another scale, or after invalidate, renders it again.
class DeviceImageCache
{
public:
    using Render = std::function<void (juce::Graphics&)>;

    // Draws the picture over area (the caller's coordinates), rendered by
    // render when the cache does not hold it at this context's scale.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const Render& render) { drawPart (g, area, area, render); }
    // The same, drawing only the picture's pixels inside part.
    void drawPart (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> part, const Render& render);

    void invalidate() { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }

    // The source drawn stretched over the whole area.
    static Render stretched (const juce::Image& source, juce::Rectangle<int> area);

private:
    // The renderer builds an edge table of a copied picture's whole area and
    // then cuts out what lies outside the repaint's areas, so one copy under
    // a frame of many small areas would cost the height of their bounding box
    // times their number. Copied in tiles of this many device pixels, a tile
    // that no area touches, or that is clear, is skipped and the others cost
    // their own size.
    static constexpr int tileSize = 48;

    void findUsedTiles();
    bool isTileUsed (int column, int row) const;

    juce::Image image;
    std::vector<bool> usedTiles; // a tile holds a pixel that is not clear
    int tileColumns = 0;
    float scale = 0.0f;
    juce::Rectangle<int> cachedArea;
};
