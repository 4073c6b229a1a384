#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A static vector picture from SVG data, fitted into the bounds with its
// proportions kept and centred. It takes no mouse clicks.
class KRDrawableComponent : public juce::Component
{
public:
    KRDrawableComponent (const void* svg, size_t size);
    // A filled outline in a 32 x 32 box (kit/artwork/Icons.h), drawn black
    // until setColour, the box scaled to fit the bounds.
    explicit KRDrawableComponent (juce::Path outlineIn32Box);

    // Replaces the picture's opaque black by the colour; other colours stay.
    void setColour (juce::Colour);

    bool hasDrawable() const noexcept { return drawable != nullptr || !outline.isEmpty(); }
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
    juce::Path outline;
    juce::Colour outlineColour {0xff000000};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRDrawableComponent)
};
