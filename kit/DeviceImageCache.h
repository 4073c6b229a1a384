#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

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
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const Render& render);

    void invalidate() { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }

    // The source drawn stretched over the whole area.
    static Render stretched (const juce::Image& source, juce::Rectangle<int> area);

private:
    juce::Image image;
    float scale = 0.0f;
    juce::Rectangle<int> cachedArea;
};
