#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

// The one writer of the files the program keeps for the user: the
// standalone's settings, patch and unit presets, screenshots. A write either
// completes or changes nothing:
// - data larger than the reader of the file takes (maxSize) is refused before
//   anything is touched: a file that would be refused when read back is never
//   written;
// - a target that is a symbolic link (or a chain of them) is written where the
//   link leads, and the link stays; a link to nothing, or links that loop,
//   fail and change nothing;
// - a target that is no regular file (a folder, a FIFO, a socket, a device),
//   or a link to one, is never replaced: the write fails naming what it is
//   ("<path> is a FIFO, not a file, and it is left as it is"), and the entry
//   stays;
// - a file whose permission bits deny the user writing it is not replaced
//   either ("<path> is read-only, and it is left as it is"; through a link,
//   "<path> is a link to <file>, which is read-only, and it is left as it
//   is");
// - the bytes go into a new temporary file beside the (resolved) target, a
//   short hidden name of its own (".plexion-<16 hex digits>-<hex>.tmp", see
//   isTemporaryName) that no preset list or refused-copy search matches and
//   whose length does not depend on the target's, written by a loop that
//   checks every call, so a short write (a full disk, a file-size limit) is
//   seen; a write past the user's file-size limit fails as a full disk does
//   and ends no process (SIGXFSZ is held back for the writing thread, and
//   the one the write raised is taken before the call returns);
// - a file that replaces another one takes the old one's permission bits and
//   group, as far as the user may give that group: a folder a band shares
//   stays writable for the band. When the group cannot be kept (the user is
//   not in it), the new group gets no more than both the old bits and the
//   default give. Set-user-ID and set-group-ID are not carried over to a file
//   that now belongs to whoever saved. A new file gets the default (0666 less
//   the umask);
// - the file's size is checked, it is synced to the disk and closed (an error
//   the system reports only then counts too), and only then renamed over the
//   target;
// - on any failure the target is left exactly as it was, the temporary file
//   is removed and the result says why, in a sentence for the user:
//   "Could not save <description>: <reason>.", the description being the
//   target's name unless given.
// Folders missing on the way to the target are created; whatever is where a
// folder should be is named in the failure, as what it is ("<path> is a FIFO,
// not a folder").
//
// The writer holds a lock (flock) on its temporary file until the file is
// renamed or removed, and the lock goes with the writer's process. Every write
// first removes the temporary files in its folder left by writers that are
// gone (a save that was killed): only entries with the temporary name that
// are regular files and whose lock can be taken, never one of this process.
namespace FileReplacement
{
inline constexpr size_t noLimit = std::numeric_limits<size_t>::max();

// Makes data (size bytes) the whole content of target, or fails when size is
// more than maxSize.
juce::Result write (const juce::File& target, const void* data, size_t size, const juce::String& description = {},
                    size_t maxSize = noLimit);

// What is at entry, for the user, when a save may not replace it: "a folder",
// "a FIFO", "a socket", "a device", "something other than a file", any of them
// after "a link to " for a link (or chain) that leads to one, or "a link that
// cannot be followed (<why>)". Empty for a regular file, a link to one,
// nothing at all and a link to nothing (which write names itself).
juce::String describeNonFile (const juce::File& entry);

// Whether a file name is that of a temporary file of write.
bool isTemporaryName (const juce::String& fileName);
} // namespace FileReplacement
