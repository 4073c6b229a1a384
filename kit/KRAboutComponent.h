#pragma once

#include "kit/KRDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The about overlay: dims its parent, shows a small dark panel in the centre
// with the logo, the product name, the version and the copyright line, and
// closes (leaves its parent) on its close button or on a click outside the
// panel's inner area. The owner gives it the editor's full size and adds it
// as a child to show it.
class KRAboutComponent : public juce::Component
{
public:
    KRAboutComponent();

    void close();

    // The panel's top-left corner; it is centred and never clamped, so an
    // overlay smaller than the panel puts it at a negative position.
    juce::Point<int> getPanelOrigin() const;
    const KRDrawableButton& getCloseButton() const noexcept { return closeButton; }

    // The copyright line for a year.
    static juce::String copyrightLine (int year);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int panelWidth = 390, panelHeight = 250;

private:
    KRDrawableButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAboutComponent)
};
