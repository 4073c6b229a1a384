#include "kit/KRDrawableComponent.h"

KRDrawableComponent::KRDrawableComponent (const void* svg, size_t size)
    : drawable (juce::Drawable::createFromImageData (svg, size))
{
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

void KRDrawableComponent::setColour (juce::Colour colour)
{
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colour (0xff000000), colour);
    repaint();
}

void KRDrawableComponent::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
