#include "engine/FolderWalk.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if JUCE_LINUX
#include <sys/vfs.h>
#else
#include <sys/mount.h>
#include <sys/param.h>
#endif
#endif

namespace FolderWalk
{
namespace
{
// File systems keep times in steps (2 s on FAT, a clock tick elsewhere): a
// folder whose time is this close to the walk's start may change again
// without its time changing.
constexpr juce::int64 settleNanoseconds = 3'000'000'000LL;

bool endsWith (const std::string& name, const std::string& extension, bool ignoreCase)
{
    if (name.size() < extension.size())
        return false;
    const auto* tail = name.data() + name.size() - extension.size();
    for (size_t i = 0; i < extension.size(); ++i)
    {
        auto a = (unsigned char) tail[i], b = (unsigned char) extension[i];
        if (ignoreCase)
        {
            a = (unsigned char) (a >= 'A' && a <= 'Z' ? a + 32 : a);
            b = (unsigned char) (b >= 'A' && b <= 'Z' ? b + 32 : b);
        }
        if (a != b)
            return false;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[maybe_unused]] bool isValidUtf8 (const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];
        size_t extra = 0;
        unsigned low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + k];
            if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

juce::File fileAt (const std::string& path)
{
    return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.data(), (int) path.size()));
}

// Reads the folders behind links (found, in the order they were met), each
// with an equal share of the entries left, what one leaves unused going to
// the ones after it: however large one linked folder is, it cannot spend the
// bound the other links' folders need. The links met behind a link share
// what its own tree left of its share. A link whose own tree is cut is named
// in the result, and the links behind it are not read.
template <typename Walker> void readLinks (Walker& walker, std::vector<typename Walker::Link> found)
{
    found.erase (std::remove_if (found.begin(), found.end(), [&] (const auto& link) { return !walker.mayFollow (link.path); }),
                 found.end());
    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto share = walker.entriesLeft / (int) (found.size() - i);
        const auto rest = walker.entriesLeft - share;
        walker.entriesLeft = share;
        bool cut = false;
        auto behind = walker.readTree (found[i], true, cut);
        if (cut)
            walker.result.cutFolders.add (fileAt (found[i].path).getFullPathName());
        else
            readLinks (walker, std::move (behind));
        walker.entriesLeft += rest;
    }
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
juce::int64 nanoseconds (const struct timespec& t) { return (juce::int64) t.tv_sec * 1000000000LL + (juce::int64) t.tv_nsec; }

Stamp stampOf (const std::string& path, const struct stat& info, juce::int64 walkStart)
{
    Stamp stamp;
    stamp.path = path;
    stamp.exists = true;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
#if JUCE_MAC
    stamp.modified = nanoseconds (info.st_mtimespec);
    stamp.changed = nanoseconds (info.st_ctimespec);
#else
    stamp.modified = nanoseconds (info.st_mtim);
    stamp.changed = nanoseconds (info.st_ctim);
#endif
    stamp.settled = stamp.modified < walkStart - settleNanoseconds;
    return stamp;
}

Stamp stampAt (const std::string& path, juce::int64 walkStart)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
    {
        Stamp missing;
        missing.path = path;
        return missing;
    }
    return stampOf (path, info, walkStart);
}

juce::int64 now()
{
    struct timespec t
    {
    };
    ::clock_gettime (CLOCK_REALTIME, &t);
    return nanoseconds (t);
}

// File systems whose folders the kernel makes up as it is asked (processes,
// devices, kernel settings): they hold no presets, change at every look and
// can be endless, so no folder on one is ever read.
bool isPseudoFileSystem (int fd)
{
#if JUCE_LINUX
    struct statfs info
    {
    };
    if (::fstatfs (fd, &info) != 0)
        return false;
    switch ((unsigned long) info.f_type)
    {
        case 0x9fa0UL: // proc
        case 0x62656572UL: // sysfs
        case 0x1cd1UL: // devpts
        case 0x27e0ebUL: // cgroup
        case 0x63677270UL: // cgroup2
        case 0x64626720UL: // debugfs
        case 0x74726163UL: // tracefs
        case 0x73636673UL: // securityfs
        case 0x6165676cUL: // pstore
        case 0xcafe4a11UL: // bpf
        case 0x62656570UL: // configfs
        case 0x65735543UL: // fusectl
        case 0x19800202UL: // mqueue
        case 0x958458f6UL: // hugetlbfs
        case 0x42494e4dUL: // binfmt_misc
        case 0xde5e81e4UL: // efivarfs
        case 0xf97cff8cUL: // selinuxfs
        case 0x43415d53UL: // smackfs
        case 0x6e736673UL: // nsfs
        case 0x67596969UL: // rpc_pipefs
            return true;
        default:
            return false;
    }
#else
    struct statfs info
    {
    };
    if (::fstatfs (fd, &info) != 0)
        return false;
    for (const auto* type : {"devfs", "procfs", "linprocfs", "linsysfs", "fdescfs"})
        if (std::strcmp (info.f_fstypename, type) == 0)
            return true;
    return false;
#endif
}

// Whether path is the folder tree or lies below it.
bool isWithin (const std::string& path, const std::string& tree)
{
    return path.compare (0, tree.size(), tree) == 0 && (path.size() == tree.size() || path[tree.size()] == '/');
}

// The system's own trees: programs, settings, devices and the state of the
// running system. A link that leads there (or to the whole file system, "/")
// is not a way to presets. Removable drives mounted below /run/media are the
// user's, not the system's.
bool isInSystemTree (const std::string& realPath)
{
    if (realPath == "/")
        return true;
    if (isWithin (realPath, "/run/media"))
        return false;
    for (const auto* tree :
         {"/proc", "/sys", "/dev", "/run", "/boot", "/etc", "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"})
        if (isWithin (realPath, tree))
            return true;
    return false;
}

std::string realPathOf (const std::string& path)
{
    std::string real;
    if (auto* resolved = ::realpath (path.c_str(), nullptr))
    {
        real = resolved;
        std::free (resolved);
    }
    return real;
}

struct Walker
{
    Walker (std::string e, bool i, const Limits& l) : extension (std::move (e)), ignoreCase (i), limits (l) {}

    std::string extension;
    bool ignoreCase;
    Limits limits;
    juce::int64 startedAt = now();
    int entriesLeft = limits.maxEntries;
    std::set<std::pair<juce::uint64, juce::uint64>> seen;
    Result result;
    // The root with links resolved: a link that stays inside it is always
    // followed.
    std::string realRoot;

    // A link to a folder, met during the walk and read after the tree it was
    // met in.
    struct Link
    {
        std::string path;
        int depth;
        bool nameable;
    };
    // The links met in the tree being read.
    std::vector<Link> links;
    // Whether a bound cut the tree being read.
    bool treeCut = false;
    // The stamps of folders reached through a link, kept apart.
    std::vector<Stamp> linkedStamps;

    void walk (const std::string& root)
    {
        realRoot = realPathOf (root);
        bool cut = false;
        auto found = readTree ({root, 0, true}, false, cut);
        if (cut)
            result.cutFolders.add (fileAt (root).getFullPathName());
        else
            readLinks (*this, std::move (found));
        // A cut list is incomplete either way; a busy tree behind a link (a
        // home folder) would otherwise make every later look walk again up
        // to the bound. Such a walk stays current while the folder's own
        // tree does.
        if (!result.tooMany && !result.tooDeep)
            result.stamps.insert (result.stamps.end(), linkedStamps.begin(), linkedStamps.end());
    }

    bool mayFollow (const std::string& path) const
    {
        const auto real = realPathOf (path);
        if (real.empty())
            return false;
        if (!realRoot.empty() && isWithin (real, realRoot))
            return true;
        return !isInSystemTree (real);
    }

    // Reads a folder and every folder below it that no link leads to; gives
    // the links to folders met on the way, and whether a bound cut it.
    std::vector<Link> readTree (const Link& top, bool throughLink, bool& cut)
    {
        links.clear();
        treeCut = false;
        readFolder (top.path, top.depth, top.nameable, throughLink);
        cut = treeCut;
        return std::exchange (links, {});
    }

    void addStamp (Stamp stamp, bool throughLink) { (throughLink ? linkedStamps : result.stamps).push_back (std::move (stamp)); }

    // path names a folder that has not been read yet, at depth levels below
    // the root; nameable is false when a name on the way is not valid UTF-8;
    // throughLink when a link on the way left the folder's own tree.
    void readFolder (const std::string& path, int depth, bool nameable, bool throughLink)
    {
        // Non-blocking and only as a directory: whatever was swapped in since
        // the stat, open returns at once.
        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            addStamp (stampAt (path, startedAt), throughLink);
            return;
        }
        struct stat info
        {
        };
        if (::fstat (fd, &info) != 0 || isPseudoFileSystem (fd) ||
            !seen.insert ({(juce::uint64) info.st_dev, (juce::uint64) info.st_ino}).second)
        {
            ::close (fd);
            return;
        }
        addStamp (stampOf (path, info, startedAt), throughLink);

        auto* dir = ::fdopendir (fd);
        if (dir == nullptr)
        {
            ::close (fd);
            return;
        }
        // The whole folder first: no descriptor stays open below it.
        std::vector<std::string> names;
        while (auto* entry = ::readdir (dir))
        {
            if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                continue;
            if (entriesLeft == 0)
            {
                result.tooMany = treeCut = true;
                break;
            }
            --entriesLeft;
            names.emplace_back (entry->d_name);
        }
        ::closedir (dir);

        const auto prefix = path.empty() || path.back() != '/' ? path + "/" : path;
        for (const auto& name : names)
            readEntry (prefix + name, name, depth, nameable, throughLink);
    }

    void readEntry (const std::string& path, const std::string& name, int depth, bool nameable, bool throughLink)
    {
        struct stat info
        {
        };
        struct stat link
        {
        };
        if (::stat (path.c_str(), &info) != 0)
        {
            // A link to nothing yet: whatever appears there later is news.
            if (errno == ENOENT && ::lstat (path.c_str(), &link) == 0)
            {
                Stamp missing;
                missing.path = path;
                addStamp (std::move (missing), throughLink);
            }
            return;
        }
        nameable = nameable && isValidUtf8 (name);
        if (S_ISDIR (info.st_mode))
        {
            if (depth >= limits.maxDepth)
                result.tooDeep = true;
            else if (::lstat (path.c_str(), &link) == 0 && S_ISLNK (link.st_mode))
                links.push_back ({path, depth + 1, nameable});
            else
                readFolder (path, depth + 1, nameable, throughLink);
        }
        else if (S_ISREG (info.st_mode) && endsWith (name, extension, ignoreCase))
        {
            if (nameable)
                result.files.add (fileAt (path));
            else
                ++result.badNames;
        }
    }
};
#else
// Where there is no device and inode at hand, a folder is known by its path
// with links resolved; the bounds end the walk all the same, and links are
// read after the folder's own tree there too.
struct Walker
{
    Walker (std::string e, bool i, const Limits& l) : extension (std::move (e)), ignoreCase (i), limits (l) {}

    std::string extension;
    bool ignoreCase;
    Limits limits;
    juce::int64 startedAt = juce::Time::currentTimeMillis() * 1000000LL;
    int entriesLeft = limits.maxEntries;
    std::set<juce::String> seen;
    Result result;

    struct Link
    {
        std::string path;
        int depth;
    };
    std::vector<Link> links;
    bool treeCut = false;
    std::vector<Stamp> linkedStamps;

    void walk (const std::string& root)
    {
        bool cut = false;
        auto found = readTree ({root, 0}, false, cut);
        if (cut)
            result.cutFolders.add (fileAt (root).getFullPathName());
        else
            readLinks (*this, std::move (found));
        if (!result.tooMany && !result.tooDeep)
            result.stamps.insert (result.stamps.end(), linkedStamps.begin(), linkedStamps.end());
    }

    bool mayFollow (const std::string&) const { return true; }

    std::vector<Link> readTree (const Link& top, bool throughLink, bool& cut)
    {
        links.clear();
        treeCut = false;
        readFolder (top.path, top.depth, throughLink);
        cut = treeCut;
        return std::exchange (links, {});
    }

    Stamp stampOf (const juce::File& folder) const
    {
        Stamp stamp;
        stamp.path = folder.getFullPathName().toStdString();
        stamp.exists = folder.isDirectory();
        stamp.modified = folder.getLastModificationTime().toMilliseconds() * 1000000LL;
        stamp.settled = stamp.modified < startedAt - settleNanoseconds;
        return stamp;
    }

    void readFolder (const std::string& path, int depth, bool throughLink)
    {
        auto& stamps = throughLink ? linkedStamps : result.stamps;
        const auto folder = fileAt (path);
        if (!folder.isDirectory())
        {
            stamps.push_back (stampOf (folder));
            return;
        }
        if (!seen.insert (folder.getLinkedTarget().getFullPathName().toLowerCase()).second)
            return;
        stamps.push_back (stampOf (folder));

        std::vector<std::pair<juce::File, bool>> entries;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (entriesLeft == 0)
            {
                result.tooMany = treeCut = true;
                break;
            }
            --entriesLeft;
            entries.emplace_back (entry.getFile(), entry.isDirectory());
        }
        for (const auto& [file, isFolder] : entries)
        {
            if (isFolder)
            {
                if (depth >= limits.maxDepth)
                    result.tooDeep = true;
                else if (file.isSymbolicLink())
                    links.push_back ({file.getFullPathName().toStdString(), depth + 1});
                else
                    readFolder (file.getFullPathName().toStdString(), depth + 1, throughLink);
            }
            else if (endsWith (file.getFileName().toStdString(), extension, ignoreCase))
                result.files.add (file);
        }
    }
};
#endif
} // namespace

Result walk (const juce::File& root, const juce::String& extension, bool ignoreCase, const Limits& limits)
{
    Walker walker (extension.toStdString(), ignoreCase, limits);
    if (root != juce::File())
        walker.walk (root.getFullPathName().toStdString());
    return std::move (walker.result);
}

bool isCurrent (const std::vector<Stamp>& stamps)
{
    for (const auto& stamp : stamps)
    {
        if (!stamp.settled)
            return false;
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        const auto now = stampAt (stamp.path, 0);
        if (now.exists != stamp.exists || now.device != stamp.device || now.inode != stamp.inode ||
            now.modified != stamp.modified || now.changed != stamp.changed)
            return false;
#else
        const auto folder = fileAt (stamp.path);
        if (folder.isDirectory() != stamp.exists ||
            folder.getLastModificationTime().toMilliseconds() * 1000000LL != stamp.modified)
            return false;
#endif
    }
    return true;
}

juce::StringArray Result::describeGaps (const Limits& limits) const
{
    juce::StringArray lines;
    for (const auto& folder : cutFolders)
        lines.add ("Only the first " + juce::String (limits.maxEntries) + " entries are read, so not every preset is listed in " +
                   folder);
    if (tooDeep)
        lines.add ("Folders nested deeper than " + juce::String (limits.maxDepth) + " levels are not listed.");
    if (badNames == 1)
        lines.add ("1 preset is not listed: its name is not valid UTF-8.");
    else if (badNames > 1)
        lines.add (juce::String (badNames) + " presets are not listed: their names are not valid UTF-8.");
    return lines;
}
} // namespace FolderWalk
