/*
 * Both constructors funnel into setUp, which gives the button the shared look-and-feel instance
 * and the pointing-hand cursor.
 */
#include "kit/KRTextButton.h"

#include "kit/PXLookAndFeel.h"

KRTextButton::KRTextButton (const juce::String& buttonText) : juce::TextButton (buttonText) { setUp(); }

KRTextButton::KRTextButton (const juce::String& name, const juce::String& tooltip) : juce::TextButton (name, tooltip) { setUp(); }

void KRTextButton::setUp()
{
    setLookAndFeel (&PXLookAndFeel::getInstance());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
