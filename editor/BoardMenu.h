#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Board;

// The board's right-click menu: the patch presets (user and factory, the
// current one ticked), saving the board under a typed name, loading and
// exporting through file choosers, and screenshots of the board. Everything
// runs asynchronously; actions that outlive the board do nothing.
namespace BoardMenu
{
enum ItemIds
{
    loadPreset = 11,
    saveAsPreset = 12,
    exportAsPreset = 13,
    screenshot = 14
};

// The menu as the next right click shows it (the preset folders are scanned
// again when they changed or a preset was saved; what the scan left out shows
// as disabled lines). Preset items carry the file they show as their action.
juce::PopupMenu build (Board& board);
void show (Board& board);
void perform (Board& board, int itemId);

// The file operations behind the items; a failure carries the text its
// alert shows, and leaves the board and the files as they were.
juce::Result saveAs (Board& board, const juce::String& typedName);
juce::Result exportTo (Board& board, const juce::File& file);
juce::Result load (Board& board, const juce::File& file, bool asProgram);
juce::Result takeScreenshot (Board& board, juce::File& written);
} // namespace BoardMenu
