#include "kit/DeviceImageCache.h"

#include <cmath>

void DeviceImageCache::draw (juce::Graphics& g, juce::Rectangle<int> area, const Render& render)
{
    if (area.isEmpty())
        return;

    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::jmax (1, (int) std::ceil ((float) area.getWidth() * s));
    const int h = juce::jmax (1, (int) std::ceil ((float) area.getHeight() * s));

    if (!image.isValid() || s != scale || area != cachedArea || image.getWidth() != w || image.getHeight() != h)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (s));
        render (ig);
        scale = s;
        cachedArea = area;
    }

    // Only the part that is being painted: the renderer intersects what it
    // draws with every area of the repaint, so a whole board-sized picture
    // would cost its whole height for each small area.
    const auto visible = g.getClipBounds().getIntersection (area);
    if (visible.isEmpty())
        return;
    const auto source =
        ((visible - area.getPosition()).toFloat() * s).getSmallestIntegerContainer().getIntersection (image.getBounds());
    if (source.isEmpty())
        return;

    // Back through the context's own scale, this is a plain copy: the
    // renderer then blits the pixels instead of resampling them.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image.getClippedImage (source),
                            juce::AffineTransform::translation ((float) source.getX(), (float) source.getY())
                                .scaled (1.0f / s)
                                .translated ((float) area.getX(), (float) area.getY()));
}

DeviceImageCache::Render DeviceImageCache::stretched (const juce::Image& source, juce::Rectangle<int> area)
{
    return [&source, area] (juce::Graphics& g)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    };
}
