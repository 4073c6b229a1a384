#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The one reader of files that come from outside: programs, patch and unit
// presets, the standalone's settings. Whatever is at the path, it neither
// waits nor reads without bound:
// - only a regular file is opened; a symbolic link to one is followed, while a
//   FIFO, a device (a link to /dev/zero included), a socket, a directory and a
//   link that loops are refused;
// - the path is looked at with stat first and opened non-blocking, and the
//   opened descriptor is looked at again (fstat): something swapped in
//   between is refused too, and even a FIFO's open returns at once;
// - at most maxSize bytes are taken whatever size the file claims: a larger
//   file, or one that grows past the limit while it is read, is refused.
namespace BoundedFile
{
enum class Status
{
    read, // data holds the whole file
    missing, // nothing at the path, or a link to nothing
    notAFile, // a FIFO, device, socket, directory or a link that loops
    tooLarge, // more than maxSize bytes
    failed // the system would not open or read it
};

// Fills data with the file's bytes when it returns Status::read; data is empty
// otherwise.
Status read (const juce::File& file, size_t maxSize, juce::MemoryBlock& data);
} // namespace BoundedFile
