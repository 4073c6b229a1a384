/*
 * Paints a picture built from SVG data or from a path defined in a 32 x 32 box, fitted centred
 * into the bounds. setColour swaps the SVG's opaque black for the new colour and sets the path's
 * fill.
 */
#include "kit/KRDrawableComponent.h"

KRDrawableComponent::KRDrawableComponent (const void* svg, size_t size)
    : drawable (juce::Drawable::createFromImageData (svg, size))
{
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

KRDrawableComponent::KRDrawableComponent (juce::Path outlineIn32Box) : outline (std::move (outlineIn32Box))
{
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

void KRDrawableComponent::setColour (juce::Colour colour)
{
    outlineColour = colour;
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colour (0xff000000), colour);
    repaint();
}

void KRDrawableComponent::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    if (outline.isEmpty())
        return;
    // The box keeps its proportions; a 64 x 48 component gives scale 1.5 and an x offset of 8.
    const auto box = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit ({0.0f, 0.0f, 32.0f, 32.0f}, getLocalBounds().toFloat());
    g.setColour (outlineColour);
    g.fillPath (outline, box);
}
