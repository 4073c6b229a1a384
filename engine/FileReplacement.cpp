#include "engine/FileReplacement.h"

#include "engine/BoundedFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace FileReplacement
{
namespace
{
juce::Result failure (const juce::String& what, const juce::String& reason)
{
    return juce::Result::fail ("Could not save " + what + ": " + reason + ".");
}

constexpr char temporaryPrefix[] = ".plexion-";
constexpr char temporarySuffix[] = ".tmp";
constexpr size_t tagDigits = 16;

bool isLowerHex (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// ".plexion-" + 16 hex digits (the process's tag) + "-" + 1 to 8 hex digits
// (the count) + ".tmp", lower case.
bool matchesTemporaryName (const char* name, size_t length)
{
    const auto prefixLength = sizeof (temporaryPrefix) - 1, suffixLength = sizeof (temporarySuffix) - 1;
    if (length < prefixLength + tagDigits + 2 + suffixLength || length > prefixLength + tagDigits + 9 + suffixLength)
        return false;
    if (std::memcmp (name, temporaryPrefix, prefixLength) != 0 ||
        std::memcmp (name + length - suffixLength, temporarySuffix, suffixLength) != 0)
        return false;
    const auto* tag = name + prefixLength;
    if (!std::all_of (tag, tag + tagDigits, isLowerHex) || tag[tagDigits] != '-')
        return false;
    return std::all_of (tag + tagDigits + 1, name + length - suffixLength, isLowerHex);
}

// This process's tag: random, so that no other process (in this or another
// PID namespace, on this or another machine sharing the folder) uses it.
const std::string& processTag()
{
    static const std::string tag = []
    {
        std::random_device device;
        const auto value = ((juce::uint64) device() << 32) ^ (juce::uint64) device();
        char text[tagDigits + 1];
        std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) value);
        return std::string (text);
    }();
    return tag;
}

// A name that no preset list ("*.pxp", "*.pxpat", "*.png") or refused-copy
// search matches, new for every attempt and short whatever the target's name
// is. A name taken all the same is met by an exclusive create and another
// attempt.
std::string temporaryName()
{
    static std::atomic<juce::uint32> counter {0};
    char count[9];
    std::snprintf (count, sizeof (count), "%x", (unsigned) ++counter);
    return temporaryPrefix + processTag() + "-" + count + temporarySuffix;
}

// A size as a user reads it: whole megabytes or kilobytes when it is one.
juce::String sizeText (size_t bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return juce::String ((juce::uint64) (bytes / (1024 * 1024))) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return juce::String ((juce::uint64) (bytes / 1024)) + " KB";
    return juce::String ((juce::uint64) bytes) + " bytes";
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
// The system's error as the end of a sentence for the user; folder is where
// the write or the folder creation took place.
juce::String reasonFor (int error, const juce::File& folder)
{
    switch (error)
    {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "the disk is full";
        case EFBIG:
            return "the file would be larger than the system allows";
        case EROFS:
            return "the disk is read-only";
        case EACCES:
        case EPERM:
            return "there is no permission to write in " + folder.getFullPathName();
        case ENAMETOOLONG:
            return "the name is too long";
        case EIO:
            return "the disk reported an error";
        case ELOOP:
            return "it is a link that leads back to itself";
        default:
            return juce::String (std::strerror (error)).toLowerCase();
    }
}

// What an entry of this type is, for the user.
const char* kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return "a file";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISSOCK (mode))
        return "a socket";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    return "something other than a file";
}

struct Descriptor
{
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    // Closes now: some file systems report a failed write only here.
    bool close()
    {
        const auto result = ::close (fd);
        fd = -1;
        return result == 0;
    }
    int fd;
};

// Creates folder and every missing folder above it. Whatever is in the way
// (a file, a FIFO, a socket, a device, or a link to one) is named as what it
// is; so is a folder that cannot be written.
juce::Result createFolder (const juce::File& folder, const juce::String& what)
{
    std::vector<juce::File> missing;
    for (auto f = folder;;)
    {
        struct stat info
        {
        };
        if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
        {
            if (!S_ISDIR (info.st_mode))
            {
                struct stat entry
                {
                };
                const bool isLink = ::lstat (f.getFullPathName().toRawUTF8(), &entry) == 0 && S_ISLNK (entry.st_mode);
                return failure (what, f.getFullPathName() + " is " + (isLink ? "a link to " : "") + kindOf (info.st_mode) +
                                          ", not a folder");
            }
            break;
        }
        const auto error = errno;
        // ENOTDIR: a file somewhere above; the walk up finds it.
        if (error != ENOENT && error != ENOTDIR)
            return failure (what, reasonFor (error, f.getParentDirectory()));
        if (error == ENOENT)
            missing.push_back (f);
        const auto parent = f.getParentDirectory();
        if (parent == f)
            return failure (what, reasonFor (error, f));
        f = parent;
    }

    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir (it->getFullPathName().toRawUTF8(), 0777) != 0 && !(errno == EEXIST && it->isDirectory()))
            return failure (what, reasonFor (errno, it->getParentDirectory()));
    return juce::Result::ok();
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

// A path with every link and ".." resolved, or empty (with errno set) when
// that fails.
std::string realPathOf (const std::string& path)
{
    std::string resolved;
    if (char* real = ::realpath (path.c_str(), nullptr))
    {
        resolved = real;
        std::free (real);
    }
    return resolved;
}

// A path as the user would write it: its folder with links and ".." resolved
// when it exists.
juce::String shownPath (const std::string& path)
{
    if (const auto resolved = realPathOf (folderOf (path)); !resolved.empty())
        return juce::String::fromUTF8 ((resolved == "/" ? resolved : resolved + "/").c_str()) +
               juce::String::fromUTF8 (path.substr (path.find_last_of ('/') + 1).c_str());
    return juce::String::fromUTF8 (path.c_str());
}

juce::File folderFile (const std::string& path) { return juce::File (juce::String::fromUTF8 (folderOf (path).c_str())); }

// Where a write to path lands: path itself unless it is a symbolic link;
// otherwise the end of its chain of links (each relative one read from its
// own link's folder), with every link and ".." in the folders above it
// resolved too. A link to nothing and links that loop fail.
juce::Result resolveLinks (const std::string& path, const juce::String& what, std::string& resolved)
{
    resolved = path;
    auto current = path;
    for (int hops = 0;; ++hops)
    {
        struct stat info
        {
        };
        if (::lstat (current.c_str(), &info) != 0)
        {
            // Nothing at the path itself is a new file; a problem looking at
            // it is met (and named) by the write.
            if (hops == 0)
                return juce::Result::ok();
            const auto error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return failure (what, "it is a link to " + shownPath (current) + ", which does not exist");
            return failure (what, reasonFor (error, folderFile (current)));
        }
        if (!S_ISLNK (info.st_mode))
            break;
        // As the system counts: more than 40 links on the way is a loop.
        if (hops == 40)
            return failure (what, reasonFor (ELOOP, {}));

        std::vector<char> text ((size_t) std::max<off_t> (info.st_size, 255) + 2);
        const auto length = ::readlink (current.c_str(), text.data(), text.size());
        if (length < 0)
            return failure (what, reasonFor (errno, folderFile (current)));
        if ((size_t) length >= text.size() - 1 || length == 0)
            return failure (what, "its link could not be read");
        const std::string next (text.data(), (size_t) length);
        current = next[0] == '/' ? next : folderOf (current) + "/" + next;
    }
    if (current == path)
        return juce::Result::ok();

    resolved = realPathOf (current);
    if (resolved.empty())
        return failure (what, reasonFor (errno, folderFile (current)));
    return juce::Result::ok();
}

// Removes the temporary files in folder whose writers are gone: entries with
// our temporary name, of another process, that are regular files and whose
// lock (which a writer holds until it renames or removes its file, and which
// goes with its process) can be taken. Nothing else is touched; any doubt
// leaves the entry where it is.
void removeAbandonedTemporaries (const std::string& folder)
{
    const Descriptor folderDescriptor {::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folderDescriptor.fd < 0)
        return;
    std::vector<std::string> names;
    const auto listing = ::dup (folderDescriptor.fd);
    DIR* dir = listing >= 0 ? ::fdopendir (listing) : nullptr;
    if (dir == nullptr)
    {
        if (listing >= 0)
            ::close (listing);
        return;
    }
    const auto& ownTag = processTag();
    while (const auto* entry = ::readdir (dir))
    {
        const auto length = std::strlen (entry->d_name);
        if (matchesTemporaryName (entry->d_name, length) &&
            std::strncmp (entry->d_name + sizeof (temporaryPrefix) - 1, ownTag.c_str(), tagDigits) != 0)
            names.emplace_back (entry->d_name, length);
    }
    ::closedir (dir);

    for (const auto& name : names)
    {
        const Descriptor candidate {
            ::openat (folderDescriptor.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
        struct stat opened
        {
        }, named {};
        if (candidate.fd < 0 || ::fstat (candidate.fd, &opened) != 0 || !S_ISREG (opened.st_mode))
            continue;
        if (::flock (candidate.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        // Only while the name still holds the very file locked here: a writer
        // that finished since the listing renamed it away.
        if (::fstatat (folderDescriptor.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlinkat (folderDescriptor.fd, name.c_str(), 0);
    }
}

// Gives the new file (fd) what the file it replaces allowed (old): the old
// group where the user may give it (a group of theirs; any group as root),
// then the old permission bits, the group's bits only with the old group (a
// group that could not be kept gets none: its members had no access before).
// Set-user-ID and set-group-ID are not carried over.
// Returns the error that stops it, or 0; a file system that keeps no
// permissions of its own is no error.
int keepPermissions (int fd, const struct stat& old)
{
    struct stat made
    {
    };
    if (::fstat (fd, &made) != 0)
        return errno;
    bool groupKept = made.st_gid == old.st_gid;
    if (!groupKept)
    {
        if (::fchown (fd, (uid_t) -1, old.st_gid) == 0)
            groupKept = true;
        // EPERM: not a group of the user's; EINVAL: a group the system (or
        // the user's namespace) cannot name.
        else if (errno != EPERM && errno != EINVAL)
            return errno;
    }
    auto mode = old.st_mode & 0777;
    if (!groupKept)
        mode &= 0707;
    if ((made.st_mode & 07777) == mode)
        return 0;
    if (::fchmod (fd, mode) != 0 && errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
        return errno;
    return 0;
}

// Whether the file's permission bits let the caller write it: the owner's
// bits for its owner and for root (who could write it all the same, but a
// file its owner made read-only is kept so), the group's for a member of its
// group, the others' for everyone else.
bool permitsWriting (const struct stat& file)
{
    const auto user = ::geteuid();
    if (user == 0 || user == file.st_uid)
        return (file.st_mode & S_IWUSR) != 0;
    bool member = ::getegid() == file.st_gid;
    if (!member)
    {
        const int count = ::getgroups (0, nullptr);
        std::vector<gid_t> groups ((size_t) std::max (count, 0));
        if (count > 0 && ::getgroups (count, groups.data()) == count)
            member = std::find (groups.begin(), groups.end(), file.st_gid) != groups.end();
    }
    return (file.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

// Whether SIGXFSZ is pending on the calling thread's own queue (not the
// process's). Linux tells the two apart only in /proc: when that cannot be
// read, the answer is yes, which leaves whatever is pending alone.
bool fileSizeSignalPendingOnThisThread()
{
#if JUCE_LINUX
    // /proc/thread-self leads to the calling thread's own folder.
    juce::MemoryBlock status;
    if (BoundedFile::read (juce::File ("/proc/thread-self/status"), 1 << 16, status) != BoundedFile::Status::read)
        return true;
    // "SigPnd:" is the thread's own pending set, "ShdPnd:" the process's.
    const auto text = status.toString();
    if (!text.contains ("\nSigPnd:"))
        return true;
    const auto bits = text.fromFirstOccurrenceOf ("\nSigPnd:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    if (bits.isEmpty() || !bits.containsOnly ("0123456789abcdefABCDEF"))
        return true;
    return ((bits.getHexValue64() >> (SIGXFSZ - 1)) & 1) != 0;
#else
    return true;
#endif
}

// A write past the user's file-size limit (RLIMIT_FSIZE, "ulimit -f") fails
// with EFBIG, and the system then raises SIGXFSZ, whose default action ends
// the process: the standalone application, or inside a host the host itself.
// While this lives, SIGXFSZ is blocked for the calling thread only (other
// threads, and how the process handles the signal, stay as they are), so a
// write past the limit only fails and is told like a full disk. Before the
// thread's mask is given back, the signal such a write raised is taken, so it
// is never delivered once unblocked and nothing is left pending:
// - The system raises it only for a write that starts at or past the soft
//   limit (never for one it merely cuts short, nor for EFBIG from the file
//   system's own largest size), and sends it to the writing thread, not to the
//   process (Linux: send_sig to current). So it is taken only after such a
//   write, as noted by wroteAt.
// - The signal is taken from the thread's own queue: sigtimedwait looks there
//   before it looks at the process's queue. A SIGXFSZ sent to the process
//   (kill) that is pending meanwhile, because every thread blocks it, is not
//   ours and stays pending.
// - Pending signals are one bit per queue: when the thread's own queue held a
//   SIGXFSZ already (the caller blocks the signal itself and one was sent to
//   this thread), ours cannot be told from it and nothing is taken: the
//   pending signals are as the caller had them.
// The mask is changed only where the caller did not block SIGXFSZ, and only
// that bit is given back.
class FileSizeSignalBlock
{
public:
    FileSizeSignalBlock()
    {
        sigemptyset (&signal);
        sigaddset (&signal, SIGXFSZ);
        sigset_t previous;
        if (::pthread_sigmask (SIG_BLOCK, &signal, &previous) != 0)
            return;
        unblock = sigismember (&previous, SIGXFSZ) == 0;
        sigset_t pending;
        ownPendingBefore =
            ::sigpending (&pending) != 0 || (sigismember (&pending, SIGXFSZ) == 1 && fileSizeSignalPendingOnThisThread());
    }

    ~FileSizeSignalBlock()
    {
        if (raised && !ownPendingBefore)
            takeRaisedSignal();
        if (unblock)
            ::pthread_sigmask (SIG_UNBLOCK, &signal, nullptr);
    }

    // A write at this position of its file failed with EFBIG: past the soft
    // limit the system raised SIGXFSZ on this thread.
    void failedPastEnd (off_t position)
    {
        struct rlimit limit
        {
        };
        if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t) position >= limit.rlim_cur)
            raised = true;
    }

    FileSizeSignalBlock (const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator= (const FileSizeSignalBlock&) = delete;

private:
    void takeRaisedSignal()
    {
#if JUCE_MAC
        // No sigtimedwait here: sigwait returns at once for a pending signal.
        sigset_t pending;
        int taken = 0;
        if (::sigpending (&pending) == 0 && sigismember (&pending, SIGXFSZ) == 1)
            ::sigwait (&signal, &taken);
#else
        const timespec noWait {0, 0};
        while (::sigtimedwait (&signal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
#endif
    }

    sigset_t signal;
    bool unblock = false, ownPendingBefore = true, raised = false;
};

// Writes all size bytes, or returns the error (a write that takes nothing
// counts as a full disk, so the loop always ends). A write past the user's
// file-size limit fails with EFBIG and ends no process.
int writeAll (int fd, const char* data, size_t size)
{
    constexpr size_t chunk = 1 << 30;
    FileSizeSignalBlock fileSizeSignal;
    off_t position = 0;
    while (size > 0)
    {
        const auto written = ::write (fd, data, std::min (size, chunk));
        if (written < 0)
        {
            const auto error = errno;
            if (error == EINTR)
                continue;
            if (error == EFBIG)
                fileSizeSignal.failedPastEnd (position);
            return error;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        position += written;
        size -= (size_t) written;
    }
    return 0;
}
#endif
} // namespace

juce::String describeNonFile (const juce::File& entry)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = entry.getFullPathName().toRawUTF8();
    struct stat info
    {
    };
    if (::lstat (path, &info) != 0 || S_ISREG (info.st_mode))
        return {};

    juce::String link;
    if (S_ISLNK (info.st_mode))
    {
        link = "a link to ";
        if (::stat (path, &info) != 0)
            return errno == ENOENT
                       ? juce::String()
                       : "a link that cannot be followed (" + juce::String (std::strerror (errno)).toLowerCase() + ")";
        if (S_ISREG (info.st_mode))
            return {};
    }
    return link + kindOf (info.st_mode);
#else
    return entry.isDirectory() ? "a folder" : juce::String();
#endif
}

bool isTemporaryName (const juce::String& fileName)
{
    const auto* utf8 = fileName.toRawUTF8();
    return matchesTemporaryName (utf8, std::strlen (utf8));
}

juce::Result write (const juce::File& target, const void* data, size_t size, const juce::String& description, size_t maxSize)
{
    const auto what = description.isNotEmpty() ? description : target.getFileName();
    if (target == juce::File() || (data == nullptr && size > 0))
        return failure (what, "no file was named");
    if (size > maxSize)
        return failure (what, "the file would be larger than the " + sizeText (maxSize) + " that can be read back");

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    if (auto made = createFolder (target.getParentDirectory(), what); made.failed())
        return made;

    const auto targetPath = target.getFullPathName().toStdString();
    std::string path;
    if (auto resolved = resolveLinks (targetPath, what, path); resolved.failed())
        return resolved;
    const bool throughLink = path != targetPath;
    const auto folderPath = folderOf (path);
    const juce::File folder (juce::String::fromUTF8 (folderPath.c_str()));

    struct stat info
    {
    };
    const bool replacing = ::stat (path.c_str(), &info) == 0;
    if (!replacing && throughLink)
        return failure (what, reasonFor (errno, folder));
    // A folder, FIFO, socket or device was not written by a save: renaming
    // over it would take it from whoever uses it.
    if (replacing && !S_ISREG (info.st_mode))
        return failure (what, target.getFullPathName() + " is " + (throughLink ? "a link to " : "") + kindOf (info.st_mode) +
                                  ", not a file, and it is left as it is");
    // A file its user made read-only is not replaced by renaming over it;
    // through a link, the file it leads to is named too.
    if (replacing && !permitsWriting (info))
        return failure (what, target.getFullPathName() +
                                  (throughLink ? " is a link to " + juce::String::fromUTF8 (path.c_str()) + ", which is read-only"
                                               : juce::String (" is read-only")) +
                                  ", and it is left as it is");
    const auto old = info;

    removeAbandonedTemporaries (folderPath);

    std::string temporary;
    Descriptor d {-1};
    // A second descriptor of the same open file keeps the lock on the
    // temporary file after d is closed, until it is renamed.
    Descriptor lock {-1};
    for (int attempt = 0; attempt < 100 && d.fd < 0; ++attempt)
    {
        temporary = folderPath + "/" + temporaryName();
        d.fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (d.fd < 0)
        {
            if (errno != EEXIST)
                return failure (what, reasonFor (errno, folder));
            continue;
        }
        // Another writer's clean-up may have locked and removed the new file
        // before this lock: then it has no name any more, and a new one is
        // made. A file system without locks leaves the file unlocked, and
        // then no clean-up can take its lock either.
        while (::flock (d.fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        if (::fstat (d.fd, &info) == 0 && info.st_nlink == 0)
        {
            d.close();
            continue;
        }
        lock.fd = ::dup (d.fd);
    }
    if (d.fd < 0)
        return failure (what, reasonFor (EEXIST, folder));

    // From here on a failure removes the temporary file.
    const auto fail = [&] (int error)
    {
        ::unlink (temporary.c_str());
        return failure (what, reasonFor (error, folder));
    };
    if (const auto error = writeAll (d.fd, static_cast<const char*> (data), size); error != 0)
        return fail (error);
    if (replacing)
        if (const auto error = keepPermissions (d.fd, old); error != 0)
            return fail (error);
    if (::fstat (d.fd, &info) != 0)
        return fail (errno);
    if (info.st_size != (off_t) size)
        return fail (EIO);
    if (::fsync (d.fd) != 0)
        return fail (errno);
    if (!d.close())
        return fail (errno);
    if (::rename (temporary.c_str(), path.c_str()) != 0)
        return fail (errno);

    // The rename itself reaches the disk with the folder; the target is
    // replaced whether or not this succeeds, so it is not a failure.
    const Descriptor folderDescriptor {::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folderDescriptor.fd >= 0)
        ::fsync (folderDescriptor.fd);
    return juce::Result::ok();
#else
    if (target.isDirectory())
        return failure (what, target.getFullPathName() + " is a folder, not a file, and it is left as it is");
    if (auto made = target.getParentDirectory().createDirectory(); made.failed())
        return failure (what, made.getErrorMessage());
    const auto temporary = target.getSiblingFile (temporaryName());
    bool complete = false;
    {
        juce::FileOutputStream out (temporary);
        complete = out.openedOk() && out.write (data, size);
        out.flush();
        complete = complete && out.getStatus().wasOk();
    }
    // JUCE's stream may drop a short write: the size on disk decides.
    complete = complete && temporary.getSize() == (juce::int64) size;
    if (!complete || !temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return failure (what, "not every byte could be written");
    }
    return juce::Result::ok();
#endif
}
} // namespace FileReplacement
