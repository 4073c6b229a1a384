#pragma once

#include <juce_graphics/juce_graphics.h>

class Board;

// The picture of a unit kind: its panel, unbound, rendered at its natural
// size once per process. The browser's buttons and the board's drop preview
// show it. Message thread only.
const juce::Image& getUnitPicture (int typeIndex, Board& board);
