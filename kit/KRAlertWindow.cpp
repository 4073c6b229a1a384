#include "kit/KRAlertWindow.h"

#include "kit/PXLookAndFeel.h"

KRAlertWindow::KRAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType)
    : juce::AlertWindow (title, message, iconType, nullptr), message (message)
{
    setLookAndFeel (&PXLookAndFeel::getInstance());
}

KRAlertWindow::~KRAlertWindow() { setLookAndFeel (nullptr); }
