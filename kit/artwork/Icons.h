#pragma once

#include <juce_graphics/juce_graphics.h>

// The vector icons, as filled outlines in a 32 x 32 box (strokes already
// turned into areas), ready for KRDrawableButton and for fillPath.
enum class IconId
{
    closeCross, // the about box's close button
    lowShelf,
    highShelf,
    bell,
    lowCut,
    highCut
};

juce::Path iconPath (IconId id);
