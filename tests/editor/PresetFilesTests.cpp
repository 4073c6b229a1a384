/*
 * Tests the preset-file helpers: turning a typed name into a file in a folder, reading a file with
 * a size limit, listing factory presets in order, and writing timestamped PNG screenshots. Each
 * test runs in its own temporary data folder.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/presets/PresetFiles.h"

namespace
{
struct PresetFilesTest : ::testing::Test
{
    TempDataFolder data;
    // The User presets folder is not created up front; the tests that need it on disk create it
    // themselves.
    juce::File folder = data.folder.getChildFile ("presets/User");
};
} // namespace

TEST_F (PresetFilesTest, TypedNamesAreNamesNeverPaths)
{
    struct Case
    {
        juce::String typed;
        const char* fileName; // null: refused
    };
    // Leading and trailing spaces are trimmed and inner dots are kept. Names that are empty, start
    // with a dot, contain a path separator, tilde, control character, '?' or ':', or run to 121
    // characters are refused.
    const std::vector<Case> cases {
        {"mypatch", "mypatch.pxpat"},
        {"  spaced name  ", "spaced name.pxpat"},
        {"v1.2 bright", "v1.2 bright.pxpat"},
        {"", nullptr},
        {"   ", nullptr},
        {"../evil", nullptr},
        {"..", nullptr},
        {"sub/x", nullptr},
        {"back\\slash", nullptr},
        {"/tmp/x", nullptr},
        {"~/x", nullptr},
        {".hidden", nullptr},
        {"tab\there", nullptr},
        {juce::String ("bell") + juce::String::charToString (7), nullptr},
        {"what?", nullptr},
        {"a:b", nullptr},
        {juce::String::repeatedString ("x", 121), nullptr},
    };
    for (const auto& c : cases)
    {
        juce::File file;
        // The file is passed back through the last argument; only the Result reports success.
        const auto result = PresetFiles::fileForName (folder, c.typed, ".pxpat", file);
        if (c.fileName == nullptr)
        {
            EXPECT_TRUE (result.failed()) << c.typed;
            // Every refusal comes with a message for the user.
            EXPECT_FALSE (result.getErrorMessage().isEmpty()) << c.typed;
        }
        else
        {
            ASSERT_TRUE (result.wasOk()) << c.typed << ": " << result.getErrorMessage();
            EXPECT_EQ (file, folder.getChildFile (c.fileName));
        }
    }
}

TEST_F (PresetFilesTest, ReadingRefusesMissingAndOversizedFiles)
{
    juce::MemoryBlock block;
    // Reading a file that does not exist fails.
    EXPECT_TRUE (PresetFiles::readFile (folder.getChildFile ("none.pxp"), 100, block).failed());
    const auto file = folder.getChildFile ("big.pxp");
    folder.createDirectory();
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 101)));
    // The limit is inclusive: 101 bytes fail with a limit of 100 and read in full with a limit of
    // 101.
    EXPECT_TRUE (PresetFiles::readFile (file, 100, block).failed());
    EXPECT_TRUE (PresetFiles::readFile (file, 101, block).wasOk());
    EXPECT_EQ (block.getSize(), 101u);
}

TEST_F (PresetFilesTest, FactoryPresetsSortWithInitFirst)
{
    struct Case
    {
        std::vector<const char*> files;
        std::vector<const char*> order;
    };
    // A file named "init", in any case, sorts first. The rest sort alphabetically regardless of
    // case, so "C" comes after "b".
    const std::vector<Case> cases {
        {{"b", "init", "a"}, {"init", "a", "b"}},
        {{"C", "b", "a"}, {"a", "b", "C"}},
        {{"Init", "z", "y"}, {"Init", "y", "z"}},
        {{"one"}, {"one"}},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own folder, numbered by its index, so no case sees another case's
        // files.
        const auto factory = data.folder.getChildFile ("factory-" + juce::String (&c - cases.data()));
        factory.createDirectory();
        for (auto* name : c.files)
            ASSERT_TRUE (factory.getChildFile (juce::String (name) + ".pxp").replaceWithText ("x"));
        // A file without the .pxp extension must not appear in the list.
        factory.getChildFile ("not-a-preset.txt").replaceWithText ("x");

        juce::StringArray names;
        for (const auto& f : PresetFiles::findUnitPresets (factory, true))
            names.add (f.getFileNameWithoutExtension());
        juce::StringArray expected;
        for (auto* name : c.order)
            expected.add (name);
        EXPECT_EQ (names, expected);
    }
}

TEST_F (PresetFilesTest, ScreenshotsArePngFilesNamedByTheTime)
{
    juce::Image image (juce::Image::ARGB, 139, 371, true);
    // Taken before both writes, so the first file's millisecond name cannot be earlier than this.
    const auto before = juce::Time::currentTimeMillis();
    juce::File first, second;
    ASSERT_TRUE (PresetFiles::writeScreenshot (image, folder, first).wasOk());
    ASSERT_TRUE (PresetFiles::writeScreenshot (image, folder, second).wasOk());
    // Two writes in a row still get two different files.
    EXPECT_NE (first, second);
    EXPECT_GE (first.getFileNameWithoutExtension().getLargeIntValue(), before);
    EXPECT_EQ (first.getFileExtension(), ".png");
    const auto read = juce::ImageFileFormat::loadFrom (first);
    EXPECT_EQ (read.getWidth(), 139);
    EXPECT_EQ (read.getHeight(), 371);
}
