#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The asynchronous dialogs of the board and unit menus. None runs a nested
// loop: each calls back once it closes, and only while owner still exists
// (the host may close the editor while a dialog is open).
namespace PresetDialogs
{
// "Name your new preset": a "filename" field holding "untitled", "Save" and
// "Cancel". onSave gets the text as typed.
void askForName (juce::Component& owner, std::function<void (const juce::String&)> onSave);

// A warning with one "OK" button; the title carries the message.
void showAlert (const juce::String& title, const juce::String& message = {});

// "choose a preset", in startFolder, for files matching pattern: a file to
// open, or with forSaving a file to write (asking before replacing one).
void chooseFile (juce::Component& owner, bool forSaving, const juce::File& startFolder, const juce::String& pattern,
                 std::function<void (const juce::File&)> onChosen);

} // namespace PresetDialogs
