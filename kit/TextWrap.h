#pragma once

#include <juce_graphics/juce_graphics.h>

// Breaks a text into the lines a box of a given width shows, for texts laid
// out ahead of drawing: the alert windows' messages and the notes of the
// popup menus.
namespace TextWrap
{
// The lines text takes in font, none wider than width. Lines break at spaces,
// and at each '\n' (a paragraph's end). A word wider than a line (a long path)
// breaks after a '/' where it can, else after a '-' near the line's end,
// otherwise between two characters. The last line of a paragraph never holds
// a single word when the line before it has words to spare: that one moves
// down too, if both still fit; so does the piece before a word's lone last
// piece.
//
// With maxLines above 0 and more lines needed, the first maxLines - 1 lines
// are kept and the last one shows "..." and as much of the text's end as
// fits, from a '/' or a space where there is one: the end of a path (a
// folder's own name) stays readable. A folder's own name too wide for that
// line takes as many of the last lines as it needs, broken where a line is
// full, so that its start stays; the text's first line and its words before
// the path stay too, and a name longer than the lines left is cut at its end,
// with "...".
juce::StringArray lines (const juce::String& text, const juce::Font& font, float width, int maxLines = 0);
} // namespace TextWrap
