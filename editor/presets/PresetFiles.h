#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's preset and screenshot files. Every operation returns a result
// whose error message an alert can show as it stands. Saves go through
// FileReplacement::write: a failed save leaves the old file in place.
namespace PresetFiles
{
// The file a typed preset name stands for: name + extension inside folder.
// A name is plain text, never a path: empty names, path separators, a
// leading dot, control characters and anything the file system would not
// take as it stands are refused, and nothing outside folder is ever named.
juce::Result fileForName (const juce::File& folder, const juce::String& typedName, const juce::String& extension,
                          juce::File& result);

// The whole file, read by BoundedFile, or a failure when it is missing, no
// regular file, unreadable or larger than maxSize.
juce::Result readFile (const juce::File& file, size_t maxSize, juce::MemoryBlock& data);

// A unit kind's preset folders: "<presets>/<kind>/User" and ".../Factory".
juce::File unitUserFolder (const juce::String& kind);
juce::File unitFactoryFolder (const juce::String& kind);
// The board's user folder, "<presets>/User".
juce::File patchUserFolder();

// Every "*.pxp" file of a unit kind's folder and its subfolders, found by
// FolderWalk (each folder read once, the walk bounded). User presets keep the
// scan order; factory presets are sorted by path ignoring case, with the first
// one named exactly "init" moved to the front. What the walk left out is
// added to gaps, one line each, for the menu to show.
juce::Array<juce::File> findUnitPresets (const juce::File& folder, bool factoryOrder, juce::StringArray* gaps = nullptr);

// Writes image as "<milliseconds since 1970>.png" into folder (created when
// missing) and gives the file written.
juce::Result writeScreenshot (const juce::Image& image, const juce::File& folder, juce::File& written);
} // namespace PresetFiles
