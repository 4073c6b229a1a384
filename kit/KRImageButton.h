#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A picture in a thin frame that lights while the mouse is over it, dims while
// pressed, and starts a drag-and-drop carrying its component name.
class KRImageButton : public juce::Component
{
public:
    explicit KRImageButton (const juce::Image& image);

    // The width at the browser's row height of 180; 0 for an image that
    // has no size.
    float getPreferredWidth() const;
    const juce::Image& getImage() const noexcept { return image; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    void repaintIfEnabled();

    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRImageButton)
};
