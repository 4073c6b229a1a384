#include "kit/PXFont.h"

juce::Font pxFont (float layoutHeight, bool bold)
{
    return juce::Font (layoutHeight * textScale, bold ? juce::Font::bold : juce::Font::plain);
}
