#include "kit/KRTextButton.h"

KRTextButton::KRTextButton (const juce::String& buttonText) : juce::TextButton (buttonText) { setUp(); }

KRTextButton::KRTextButton (const juce::String& name, const juce::String& tooltip) : juce::TextButton (name, tooltip) { setUp(); }

void KRTextButton::setUp() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
