#include "engine/BoundedFile.h"

#include <algorithm>
#include <limits>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace BoundedFile
{
namespace
{
// Takes bytes from readSome (which returns the count read, 0 at the end, or a
// negative number on an error) into data, at most maxSize of them: room for
// the size the file claims (a few KB at least) and one byte more, grown while
// the file keeps giving bytes, so that a file longer than it claims is seen
// without reading past maxSize + 1.
template <typename ReadSome>
Status readBounded (juce::int64 claimedSize, size_t maxSize, juce::MemoryBlock& data, ReadSome&& readSome)
{
    const size_t limit = maxSize + 1;
    size_t capacity = std::min (limit, std::max ((size_t) claimedSize, (size_t) 4095) + 1);
    data.setSize (capacity);
    size_t total = 0;
    for (;;)
    {
        if (total == capacity)
        {
            if (capacity == limit)
            {
                data.reset();
                return Status::tooLarge;
            }
            capacity = std::min (limit, capacity * 2);
            data.setSize (capacity);
        }
        const auto got = readSome (static_cast<char*> (data.getData()) + total, capacity - total);
        if (got < 0)
        {
            data.reset();
            return Status::failed;
        }
        if (got == 0)
            break;
        total += (size_t) got;
    }
    data.setSize (total);
    return Status::read;
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
Status refusalFor (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return Status::missing;
    if (error == ELOOP)
        return Status::notAFile;
    return Status::failed;
}

// What stat or fstat found, as a refusal, or Status::read when it is a regular
// file within the limit.
Status checkFound (const struct stat& info, size_t maxSize)
{
    if (!S_ISREG (info.st_mode))
        return Status::notAFile;
    if (info.st_size < 0 || (juce::uint64) info.st_size > (juce::uint64) maxSize)
        return Status::tooLarge;
    return Status::read;
}

struct Descriptor
{
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
};
#endif
} // namespace

Status read (const juce::File& file, size_t maxSize, juce::MemoryBlock& data)
{
    data.reset();
    if (file == juce::File() || maxSize >= (size_t) std::numeric_limits<int>::max())
        return Status::failed;

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    if (::stat (path.toRawUTF8(), &info) != 0)
        return refusalFor (errno);
    if (const auto found = checkFound (info, maxSize); found != Status::read)
        return found;

    // Non-blocking: a FIFO swapped in after the stat opens at once, and the
    // descriptor's own type then refuses it.
    const Descriptor d {::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (d.fd < 0)
        return refusalFor (errno);
    if (::fstat (d.fd, &info) != 0)
        return Status::failed;
    if (const auto found = checkFound (info, maxSize); found != Status::read)
        return found;

    return readBounded (info.st_size, maxSize, data,
                        [&d] (char* destination, size_t count) -> juce::int64
                        {
                            for (;;)
                            {
                                const auto got = ::read (d.fd, destination, count);
                                if (got >= 0 || errno != EINTR)
                                    return (juce::int64) got;
                            }
                        });
#else
    if (file.isDirectory() || !file.exists())
        return file.isDirectory() ? Status::notAFile : Status::missing;
    if (file.getSize() > (juce::int64) maxSize)
        return Status::tooLarge;
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return Status::failed;
    return readBounded (file.getSize(), maxSize, data,
                        [&in] (char* destination, size_t count) -> juce::int64 { return in.read (destination, (int) count); });
#endif
}
} // namespace BoundedFile
