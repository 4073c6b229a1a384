#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The one walker of folder trees that come from outside (the preset folders).
// Whatever the tree holds, a walk ends:
// - each folder is read once, however it is reached: a link (or a mount) back
//   to an ancestor or to a folder read before, under whatever spelling, is not
//   followed again (folders are told apart by device and inode);
// - at most maxDepth levels below the root and maxEntries names in all are
//   read; a bound that is hit cuts the walk, and the result says so;
// - only regular files are found (a link to one counts); a name that is not
//   valid UTF-8 cannot be named by a juce::File, so it is counted instead;
// - a link to a folder is followed when it stays inside the root, or when it
//   leads to a folder that is neither the whole file system ("/") nor in one
//   of the system's own trees (/proc, /sys, /dev, /run except /run/media,
//   /boot, /etc, /usr, /bin, /sbin, /lib...); no folder on a file system the
//   kernel makes up (proc, sysfs, devpts, cgroup...) is read, however it is
//   reached.
// Files come in scan order: first the root's own tree, without links to
// folders, a folder's names in the order the system gives them and a
// subfolder's files where the subfolder was met (depth first); then each
// folder reached through a link, in the order the links were met, each
// followed by what the links met in its own tree reach. The bounds are spent
// on the root's own tree first, so no link can hide it; the names it leaves
// are shared among its links: each link in turn gets an equal share of what
// is left (what one leaves unused goes to the ones after it), and the links
// met behind a link share what its own tree left of its share. So a link to a
// huge folder (a home folder), wherever the system lists it, cannot hide what
// the other links hold. A walk cut by a bound keeps the stamps of its own
// tree only.
namespace FolderWalk
{
struct Limits
{
    int maxDepth = 32;
    int maxEntries = 50000;
};

// A folder as the walk read it (or a path it found nothing at). A later look
// that finds anything else (names added, removed or renamed, another folder
// at the path, the folder gone or there now) means the walk is out of date.
struct Stamp
{
    std::string path; // as the system spells it, valid UTF-8 or not
    bool exists = false;
    juce::uint64 device = 0, inode = 0;
    juce::int64 modified = 0, changed = 0;
    // False when the folder changed so shortly before the walk that a later
    // change could carry the same time: such a stamp never counts as current.
    bool settled = true;
};

struct Result
{
    juce::Array<juce::File> files;
    // Every folder read (of a walk cut by a bound, those of the root's own
    // tree), and the root and dangling links as they were.
    std::vector<Stamp> stamps;
    bool tooDeep = false, tooMany = false;
    // Where tooMany cut the walk, as the user finds it: the root when its own
    // tree was cut, or each link (in the root's tree or behind another link)
    // whose folder was read only in part.
    juce::StringArray cutFolders;
    // Matching files and folders left out for their names.
    int badNames = 0;

    // One note for each gap in the list, for the user; empty when the walk
    // found everything. A cut folder's path ends its note, so a note shown
    // in part can keep the folder's own name.
    juce::StringArray describeGaps (const Limits& limits = {}) const;
};

// Every regular file below root whose name ends with extension (".pxp"), in
// any letter case when ignoreCase.
Result walk (const juce::File& root, const juce::String& extension, bool ignoreCase, const Limits& limits = {});

// Whether every stamped path still looks as the walk saw it: one stat each.
bool isCurrent (const std::vector<Stamp>& stamps);
} // namespace FolderWalk
