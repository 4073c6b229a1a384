/*
 * Calls onClick only when the mouse is released inside the bounds; the area draws nothing itself.
 */
#include "kit/KREmptyButton.h"

KREmptyButton::KREmptyButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);
}

void KREmptyButton::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}
