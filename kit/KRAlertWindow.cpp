/*
 * Builds the alert without an associated component and attaches the shared look-and-feel, which
 * the destructor detaches again.
 */
#include "kit/KRAlertWindow.h"

#include "kit/PXLookAndFeel.h"

KRAlertWindow::KRAlertWindow (const juce::String& title, const juce::String& messageText, juce::MessageBoxIconType iconType)
    : juce::AlertWindow (title, messageText, iconType, nullptr), message (messageText)
{
    setLookAndFeel (&PXLookAndFeel::getInstance());
}

KRAlertWindow::~KRAlertWindow() { setLookAndFeel (nullptr); }
