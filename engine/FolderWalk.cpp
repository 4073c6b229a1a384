#include "engine/FolderWalk.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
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

    // path names a folder that has not been read yet, at depth levels below
    // the root; nameable is false when a name on the way is not valid UTF-8.
    void readFolder (const std::string& path, int depth, bool nameable)
    {
        // Non-blocking and only as a directory: whatever was swapped in since
        // the stat, open returns at once.
        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            result.stamps.push_back (stampAt (path, startedAt));
            return;
        }
        struct stat info
        {
        };
        if (::fstat (fd, &info) != 0 || !seen.insert ({(juce::uint64) info.st_dev, (juce::uint64) info.st_ino}).second)
        {
            ::close (fd);
            return;
        }
        result.stamps.push_back (stampOf (path, info, startedAt));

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
                result.tooMany = true;
                break;
            }
            --entriesLeft;
            names.emplace_back (entry->d_name);
        }
        ::closedir (dir);

        const auto prefix = path.empty() || path.back() != '/' ? path + "/" : path;
        for (const auto& name : names)
            readEntry (prefix + name, name, depth, nameable);
    }

    void readEntry (const std::string& path, const std::string& name, int depth, bool nameable)
    {
        struct stat info
        {
        };
        if (::stat (path.c_str(), &info) != 0)
        {
            // A link to nothing yet: whatever appears there later is news.
            struct stat link
            {
            };
            if (errno == ENOENT && ::lstat (path.c_str(), &link) == 0)
            {
                Stamp missing;
                missing.path = path;
                result.stamps.push_back (missing);
            }
            return;
        }
        nameable = nameable && isValidUtf8 (name);
        if (S_ISDIR (info.st_mode))
        {
            if (depth >= limits.maxDepth)
                result.tooDeep = true;
            else
                readFolder (path, depth + 1, nameable);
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
// with links resolved; the bounds end the walk all the same.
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

    Stamp stampOf (const juce::File& folder) const
    {
        Stamp stamp;
        stamp.path = folder.getFullPathName().toStdString();
        stamp.exists = folder.isDirectory();
        stamp.modified = folder.getLastModificationTime().toMilliseconds() * 1000000LL;
        stamp.settled = stamp.modified < startedAt - settleNanoseconds;
        return stamp;
    }

    void readFolder (const std::string& path, int depth, bool)
    {
        const auto folder = fileAt (path);
        if (!folder.isDirectory())
        {
            result.stamps.push_back (stampOf (folder));
            return;
        }
        if (!seen.insert (folder.getLinkedTarget().getFullPathName().toLowerCase()).second)
            return;
        result.stamps.push_back (stampOf (folder));

        std::vector<std::pair<juce::File, bool>> entries;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (entriesLeft == 0)
            {
                result.tooMany = true;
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
                else
                    readFolder (file.getFullPathName().toStdString(), depth + 1, true);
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
        walker.readFolder (root.getFullPathName().toStdString(), 0, true);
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
    if (tooMany)
        lines.add ("Only the first " + juce::String (limits.maxEntries) + " entries of the preset folders are listed.");
    if (tooDeep)
        lines.add ("Folders nested deeper than " + juce::String (limits.maxDepth) + " levels are not listed.");
    if (badNames == 1)
        lines.add ("1 preset is not listed: its name is not valid UTF-8.");
    else if (badNames > 1)
        lines.add (juce::String (badNames) + " presets are not listed: their names are not valid UTF-8.");
    return lines;
}
} // namespace FolderWalk
