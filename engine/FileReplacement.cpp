#include "engine/FileReplacement.h"

#include <algorithm>
#include <atomic>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// A name beside the target that no preset list ("*.pxp", "*.pxpat", "*.png")
// or refused-copy search matches, new for every attempt: a tag of this
// process and a count. A name taken all the same is met by an exclusive
// create and another attempt.
juce::File temporaryFor (const juce::File& target)
{
    static const auto processTag = juce::String::toHexString (juce::Random().nextInt64());
    static std::atomic<juce::uint32> counter {0};
    return target.getSiblingFile ("." + target.getFileName() + "." + processTag + "-" +
                                  juce::String::toHexString ((juce::int64) ++counter) + ".tmp");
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
        default:
            return juce::String (std::strerror (error)).toLowerCase();
    }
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

// Creates folder and every missing folder above it. A file in the way is
// named; so is a folder that cannot be written.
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
                return failure (what, f.getFullPathName() + " is a file, not a folder");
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

// Writes all size bytes, or returns the error (a write that takes nothing
// counts as a full disk, so the loop always ends).
int writeAll (int fd, const char* data, size_t size)
{
    constexpr size_t chunk = 1 << 30;
    while (size > 0)
    {
        const auto written = ::write (fd, data, std::min (size, chunk));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= (size_t) written;
    }
    return 0;
}
#endif
} // namespace

juce::Result write (const juce::File& target, const void* data, size_t size, const juce::String& description)
{
    const auto what = description.isNotEmpty() ? description : target.getFileName();
    if (target == juce::File() || (data == nullptr && size > 0))
        return failure (what, "no file was named");

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto folder = target.getParentDirectory();
    if (auto made = createFolder (folder, what); made.failed())
        return made;

    struct stat info
    {
    };
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        return failure (what, "a folder of that name is in the way");

    juce::File temporary;
    Descriptor d {-1};
    for (int attempt = 0; attempt < 100 && d.fd < 0; ++attempt)
    {
        temporary = temporaryFor (target);
        d.fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (d.fd < 0 && errno != EEXIST)
            return failure (what, reasonFor (errno, folder));
    }
    if (d.fd < 0)
        return failure (what, reasonFor (EEXIST, folder));

    // From here on a failure removes the temporary file.
    const auto fail = [&] (int error)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return failure (what, reasonFor (error, folder));
    };
    if (const auto error = writeAll (d.fd, static_cast<const char*> (data), size); error != 0)
        return fail (error);
    if (::fstat (d.fd, &info) != 0)
        return fail (errno);
    if (info.st_size != (off_t) size)
        return fail (EIO);
    if (::fsync (d.fd) != 0)
        return fail (errno);
    if (!d.close())
        return fail (errno);
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail (errno);

    // The rename itself reaches the disk with the folder; the target is
    // replaced whether or not this succeeds, so it is not a failure.
    const Descriptor folderDescriptor {::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folderDescriptor.fd >= 0)
        ::fsync (folderDescriptor.fd);
    return juce::Result::ok();
#else
    if (target.isDirectory())
        return failure (what, "a folder of that name is in the way");
    if (auto made = target.getParentDirectory().createDirectory(); made.failed())
        return failure (what, made.getErrorMessage());
    const auto temporary = temporaryFor (target);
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
