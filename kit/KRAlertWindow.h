#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's alert window: a juce::AlertWindow drawn with the product's
// look-and-feel (its buttons take it from their parent). Buttons, text
// fields, modality and the result are the caller's. Like every
// juce::AlertWindow it opens its window when constructed, so it needs a
// display.
class KRAlertWindow : public juce::AlertWindow
{
public:
    KRAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType);
    ~KRAlertWindow() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAlertWindow)
};
