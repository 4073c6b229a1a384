#include <gtest/gtest.h>

#include "FileSystemLimits.h"
#include "TestSupport.h"
#include "engine/FileReplacement.h"

#include <sys/stat.h>

namespace
{
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock filled (size_t size, char c)
{
    juce::MemoryBlock block (size);
    block.fillWith ((juce::uint8) c);
    return block;
}

// Every entry under folder, hidden ones included, as paths relative to it.
juce::StringArray entriesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace

TEST (FileReplacement, WritesEveryByteOrLeavesTheOldFileAlone)
{
    enum class Obstacle
    {
        none,
        fileSizeLimit,
        readOnlyFolder
    };
    struct Case
    {
        const char* what;
        const char* target; // relative to the case's folder
        size_t oldSize; // 0: no old file
        size_t newSize;
        Obstacle obstacle;
        std::function<void (const juce::File& folder)> prepare;
        juce::String failure; // empty: the write succeeds; "$" stands for the case's folder
        juce::StringArray entriesAfter;
    };
    const std::vector<Case> cases {
        {"a new file in folders that are missing",
         "a/b/new.bin",
         0,
         3000,
         Obstacle::none,
         nullptr,
         {},
         {"a", "a/b", "a/b/new.bin"}},
        {"a longer file replaced by a shorter one", "x.bin", 5000, 9, Obstacle::none, nullptr, {}, {"x.bin"}},
        {"a file replaced by nothing", "x.bin", 100, 0, Obstacle::none, nullptr, {}, {"x.bin"}},
        {"the file-size limit reached part-way",
         "x.bin",
         3000,
         10000,
         Obstacle::fileSizeLimit,
         nullptr,
         "Could not save x.bin: the file would be larger than the system allows.",
         {"x.bin"}},
        {"a folder that cannot be written",
         "x.bin",
         3000,
         1000,
         Obstacle::readOnlyFolder,
         nullptr,
         "Could not save x.bin: there is no permission to write in $.",
         {"x.bin"}},
        {"a file where the folder should be",
         "sub/x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { folder.getChildFile ("sub").replaceWithText ("a file"); },
         "Could not save x.bin: $/sub is a file, not a folder.",
         {"sub"}},
        {"a file where a folder higher up should be",
         "sub/deeper/x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { folder.getChildFile ("sub").replaceWithText ("a file"); },
         "Could not save x.bin: $/sub is a file, not a folder.",
         {"sub"}},
        {"a folder where the file should be",
         "x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { folder.getChildFile ("x.bin/inside").create(); },
         "Could not save x.bin: a folder of that name is in the way.",
         {"x.bin", "x.bin/inside"}},
    };

    TempDataFolder data;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases.data()));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto target = folder.getChildFile (c.target);
        const auto old = filled (c.oldSize, 'o');
        if (c.oldSize > 0)
        {
            ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        }
        if (c.prepare != nullptr)
            c.prepare (folder);
        const auto bytes = filled (c.newSize, 'n');

        juce::Result result = juce::Result::ok();
        if (c.obstacle == Obstacle::fileSizeLimit)
        {
            // The first write stops at 4096 bytes, the next one fails.
            const ScopedFileSizeLimit limit (4096);
            ASSERT_TRUE (limit.isApplied());
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        }
        else if (c.obstacle == Obstacle::readOnlyFolder)
        {
            ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
            {
                const ScopedPermissionChecks asAUser;
                ASSERT_TRUE (asAUser.isApplied());
                result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
            }
            chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }
        else
        {
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        }

        if (c.failure.isEmpty())
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (contents (target), bytes);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), c.failure.replace ("$", folder.getFullPathName()));
            if (c.oldSize > 0)
            {
                EXPECT_EQ (contents (target), old);
            }
        }
        // No temporary file stays behind.
        EXPECT_EQ (entriesUnder (folder), c.entriesAfter);
    }
}
