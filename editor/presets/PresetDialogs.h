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

// Shows a failed result's message in an alert.
void reportFailure (const juce::Result& result);

// The save-as, load and export items the board and unit menus share: each
// asks for a name (saveAs) or a file matching pattern in folder, hands it to
// its action while owner still exists and reports a failed action.
enum class PresetItem
{
    saveAs,
    load,
    exportTo
};
struct PresetActions
{
    std::function<juce::Result (const juce::String&)> saveAs;
    std::function<juce::Result (const juce::File&)> load, exportTo;
};
void runPresetItem (juce::Component& owner, PresetItem item, const juce::File& folder, const juce::String& pattern,
                    PresetActions actions);
} // namespace PresetDialogs
