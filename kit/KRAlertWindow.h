#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's alert window: a juce::AlertWindow drawn with the product's
// look-and-feel (its buttons take it from their parent), which lays its text
// out so that no paragraph ends on a word alone. Buttons, text
// fields, modality and the result are the caller's. Like every
// juce::AlertWindow it opens its window when constructed, so it needs a
// display.
class KRAlertWindow : public juce::AlertWindow
{
public:
    KRAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType);
    ~KRAlertWindow() override;

    // The message below the title, as given (the framework keeps its copy to
    // itself); the look-and-feel lays it out.
    const juce::String& getMessageText() const noexcept { return message; }

private:
    const juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAlertWindow)
};
