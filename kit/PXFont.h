#pragma once

#include <juce_graphics/juce_graphics.h>

// Every text of the product gets its font here, never by a typeface name: the
// embedded typeface is drawn at textScale times the height a layout asks for,
// so that the texts fit the boxes the layouts were sized for.
inline constexpr float textScale = 0.88f;

juce::Font pxFont (float layoutHeight, bool bold = false);
