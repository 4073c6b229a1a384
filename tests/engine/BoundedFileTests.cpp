/*
 * Tests BoundedFile::read on each kind of entry a path can name. The first test builds regular
 * files below, at and one byte over a 64-byte limit, links to a file, a folder, itself and
 * nothing, a FIFO, a folder, and devices where they can be made. It reads each one and compares
 * the status name and the size left in the block. The second test reads a /proc file whose claimed
 * size is 0, so the bytes actually read are what must be held to the limit.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/BoundedFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Status = BoundedFile::Status;

// Status names make an EXPECT_STREQ mismatch readable; "?" comes only from a value outside the
// enum.
const char* describe (Status s)
{
    switch (s)
    {
        case Status::read:
            return "read";
        case Status::missing:
            return "missing";
        case Status::notAFile:
            return "notAFile";
        case Status::tooLarge:
            return "tooLarge";
        case Status::failed:
            return "failed";
    }
    return "?";
}

// A relative target such as "small" resolves from the link's own folder. The ASSERT_EQ stops only
// this helper, not the test.
void link (const juce::File& at, const juce::String& target)
{
    ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
}
} // namespace

TEST (BoundedFile, ReadsRegularFilesWithinTheLimitAndRefusesEverythingElse)
{
    TempDataFolder data;
    const auto at = [&] (const char* name) { return data.folder.getChildFile (name); };
    constexpr size_t limit = 64;

    ASSERT_TRUE (at ("small").replaceWithText ("0123456789"));
    ASSERT_TRUE (at ("empty").create().wasOk());
    ASSERT_TRUE (at ("exact").replaceWithText (juce::String::repeatedString ("x", (int) limit)));
    ASSERT_TRUE (at ("over").replaceWithText (juce::String::repeatedString ("x", (int) limit + 1)));
    link (at ("link"), "small");
    // The && chain makes devices false when devices can't be made or either one fails, and the
    // loop then skips "zero" and "null".
    const bool devices = canMakeDevices() && makeLinkToDevice (at ("zero"), true) && makeDevice (at ("null"));
    ASSERT_EQ (mkfifo (at ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (at ("dir").createDirectory().wasOk());
    link (at ("to-dir"), "dir");
    // A link whose text is its own name, so following it loops.
    link (at ("loop"), "loop");
    link (at ("dangling"), "nothing-here");

    struct Case
    {
        juce::File file;
        Status status;
        size_t size;
    };
    const Case cases[] = {
        {at ("small"), Status::read, 10},    {at ("empty"), Status::read, 0},
        {at ("exact"), Status::read, limit}, {at ("over"), Status::tooLarge, 0},
        {at ("link"), Status::read, 10},     {at ("zero"), Status::notAFile, 0},
        {at ("null"), Status::notAFile, 0},  {at ("fifo"), Status::notAFile, 0},
        {at ("dir"), Status::notAFile, 0},   {at ("to-dir"), Status::notAFile, 0},
        {at ("loop"), Status::notAFile, 0},  {at ("dangling"), Status::missing, 0},
        {at ("absent"), Status::missing, 0}, {at ("small").getChildFile ("below-a-file"), Status::missing, 0},
        {juce::File(), Status::failed, 0},
    };
    if (!devices)
        std::cout << "  skipped the devices: making a device takes root\n";
    for (const auto& c : cases)
    {
        if (!devices && (c.file == at ("zero") || c.file == at ("null")))
            continue;
        // The block starts with 5 stale bytes, so every expected size of 0 shows that read empties
        // it rather than leaving old content.
        juce::MemoryBlock bytes ("stale", 5);
        const auto status = BoundedFile::read (c.file, limit, bytes);
        EXPECT_STREQ (describe (status), describe (c.status)) << c.file.getFullPathName();
        EXPECT_EQ (bytes.getSize(), c.size) << c.file.getFullPathName();
    }

    juce::MemoryBlock viaLink;
    ASSERT_EQ (BoundedFile::read (at ("link"), limit, viaLink), Status::read);
    EXPECT_EQ (viaLink.toString(), "0123456789");
}

TEST (BoundedFile, TakesAtMostItsLimitWhateverSizeTheFileClaims)
{
    // A file of /proc claims a size of 0 and holds more: the bytes it gives
    // count, not the size it claims.
    const juce::File status ("/proc/self/status");
    juce::MemoryBlock bytes;
    ASSERT_EQ (BoundedFile::read (status, 1 << 20, bytes), Status::read);
    EXPECT_TRUE (bytes.toString().startsWith ("Name:")) << bytes.toString();

    // The same file is longer than 16 bytes, since it starts with a "Name:" line and has more
    // after it, so the read stops as tooLarge and the block comes back empty.
    EXPECT_EQ (BoundedFile::read (status, 16, bytes), Status::tooLarge);
    EXPECT_EQ (bytes.getSize(), 0u);
}
