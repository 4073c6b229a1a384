#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The one writer of the files the program keeps for the user: the
// standalone's settings, patch and unit presets, screenshots. A write either
// completes or changes nothing:
// - the bytes go into a new temporary file beside the target (a hidden name
//   that no preset list or refused-copy search matches), written by a loop
//   that checks every call, so a short write (a full disk, a file-size
//   limit) is seen;
// - the file's size is checked, it is synced to the disk and closed (an error
//   the system reports only then counts too), and only then renamed over the
//   target;
// - on any failure the target is left exactly as it was, the temporary file
//   is removed and the result says why, in a sentence for the user:
//   "Could not save <description>: <reason>.", the description being the
//   target's name unless given.
// Folders missing on the way to the target are created; a file where a folder
// should be is named in the failure.
namespace FileReplacement
{
// Makes data (size bytes) the whole content of target.
juce::Result write (const juce::File& target, const void* data, size_t size, const juce::String& description = {});
} // namespace FileReplacement
