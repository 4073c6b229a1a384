#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PXPanel;

// A panel's right-click menu: removing the unit, its unit presets (user and
// factory, the one last loaded or saved through the panel ticked), saving
// under a typed name, loading and exporting through file choosers, and a
// screenshot of the panel. Everything runs asynchronously; actions that
// outlive the panel do nothing.
namespace UnitMenu
{
enum ItemIds
{
    remove = 1,
    screenshot = 2,
    loadPreset = 11,
    saveAsPreset = 12,
    exportAsPreset = 13
};

juce::PopupMenu build (PXPanel& panel);
void show (PXPanel& panel);
void perform (PXPanel& panel, int itemId);

// The operations behind the items; a failure carries the text its alert
// shows and leaves the unit and the files as they were.
juce::Result saveAs (PXPanel& panel, const juce::String& typedName);
juce::Result exportTo (PXPanel& panel, const juce::File& file);
// A chosen file, of any kind: the unit's kind and parameters are checked.
juce::Result load (PXPanel& panel, const juce::File& file);
// A file of the unit's lists: as load, then remembered for the tick.
juce::Result loadListed (PXPanel& panel, const juce::File& file, bool isUser);
juce::Result takeScreenshot (PXPanel& panel, juce::File& written);
} // namespace UnitMenu
