#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button in the shared look-and-feel, with the pointing-hand cursor.
class KRTextButton : public juce::TextButton
{
public:
    explicit KRTextButton (const juce::String& buttonText);
    KRTextButton (const juce::String& name, const juce::String& tooltip);

private:
    void setUp();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRTextButton)
};
