#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An invisible clickable area with a pointing-hand cursor.
class KREmptyButton : public juce::Component
{
public:
    KREmptyButton();

    // Called after a click released inside the area.
    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KREmptyButton)
};
