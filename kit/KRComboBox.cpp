/*
 * Forwards hover events to juce::ComboBox and then repaints, so the box's hover look changes at
 * once.
 */
#include "kit/KRComboBox.h"

KRComboBox::KRComboBox (const juce::String& name) : juce::ComboBox (name) { setPaintingIsUnclipped (true); }

void KRComboBox::mouseEnter (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseEnter (e);
    repaint();
}

void KRComboBox::mouseExit (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseExit (e);
    repaint();
}
