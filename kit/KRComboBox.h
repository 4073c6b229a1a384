#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box that paints unclipped and repaints as the mouse comes and goes,
// so a look-and-feel that fills a hovered box follows the pointer.
class KRComboBox : public juce::ComboBox
{
public:
    explicit KRComboBox (const juce::String& name = {});

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRComboBox)
};
