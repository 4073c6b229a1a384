#include "EditorFixture.h"

#include "FileSystemLimits.h"
#include "editor/BoardMenu.h"
#include "editor/panels/UnitMenu.h"
#include "editor/presets/PresetFiles.h"
#include "engine/Constants.h"
#include "kit/standalone/KRSettingsFile.h"

#include <sys/stat.h>

namespace
{
juce::StringArray entriesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

struct FailedSaveTest : EditorFixture
{
    TempDataFolder data;
};
} // namespace

// Every file the program saves for the user, saved when the disk fills up
// part-way and into a folder that cannot be written: the old file stays byte
// for byte, nothing else is left in its folder, the failure says why, and a
// later save with room again writes.
TEST_F (FailedSaveTest, EveryWriterLeavesTheOldFileAndSaysWhy)
{
    place ("Tessaly", 0);
    place ("Charger", 24);
    place ("LFO", 9);
    // Found after the last rebuild, which makes the panels anew.
    auto* tessaly = panelAt (0);
    ASSERT_NE (tessaly, nullptr);

    const auto settingsFile = productFolder().getChildFile ("Plexion.settings");
    std::unique_ptr<KRSettingsFile> settings;
    juce::File screenshot;

    struct Writer
    {
        const char* what;
        juce::File target; // its old file, or none for a new file (the screenshot)
        juce::String oldText;
        std::function<juce::Result()> save, retry;
        juce::String failurePrefix;
    };
    const juce::String oldPreset = juce::String::repeatedString ("old preset ", 300);
    const std::vector<Writer> writers {
        {"patch preset", PresetFiles::patchUserFolder().getChildFile ("mine.pxpat"), oldPreset,
         [&] { return BoardMenu::saveAs (board(), "mine"); }, nullptr, "Could not save mine.pxpat: "},
        {"unit preset", PresetFiles::unitUserFolder ("Tessaly").getChildFile ("mine.pxp"), oldPreset,
         [&] { return UnitMenu::saveAs (*tessaly, "mine"); }, nullptr, "Could not save mine.pxp: "},
        {"screenshot",
         screenshotsFolder().getChildFile ("none"),
         {},
         [&] { return BoardMenu::takeScreenshot (board(), screenshot); },
         nullptr,
         "Could not save the screenshot: "},
        // The settings as the standalone keeps them: read at the start, a
        // large value changed (the board), saved; the retry is the next
        // saveIfNeeded, so the values must still count as unsaved.
        {"settings", settingsFile,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"" +
             juce::String::repeatedString ("A", 3000) + "\"/>\n</PROPERTIES>\n",
         [&]
         {
             settings = std::make_unique<KRSettingsFile> (settingsFile, -1);
             settings->setValue ("filterState", juce::String::repeatedString ("B", 20000));
             return settings->save();
         },
         [&] { return settings->saveIfNeeded(); }, "Could not save the settings: "},
    };
    ASSERT_EQ (tessaly->getName(), "Tessaly");

    struct Obstacle
    {
        const char* what;
        bool fileSizeLimit;
        juce::String reason; // "$" stands for the target's folder
    };
    const Obstacle obstacles[] = {
        {"the disk fills up part-way", true, "the file would be larger than the system allows."},
        {"a folder that cannot be written", false, "there is no permission to write in $."},
    };
    constexpr rlim_t limit = 1024;

    for (const auto& obstacle : obstacles)
        for (const auto& writer : writers)
        {
            SCOPED_TRACE (juce::String (writer.what) + ", " + obstacle.what);
            const auto folder = writer.target.getParentDirectory();
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory().wasOk());
            if (writer.oldText.isNotEmpty())
            {
                ASSERT_TRUE (writer.target.replaceWithText (writer.oldText));
            }
            const auto before = entriesIn (folder);
            const auto old = contents (writer.target);

            juce::Result result = juce::Result::ok();
            if (obstacle.fileSizeLimit)
            {
                const ScopedFileSizeLimit full (limit);
                ASSERT_TRUE (full.isApplied());
                result = writer.save();
            }
            else
            {
                ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
                {
                    const ScopedPermissionChecks asAUser;
                    ASSERT_TRUE (asAUser.isApplied());
                    result = writer.save();
                }
                chmod (folder.getFullPathName().toRawUTF8(), 0755);
            }

            EXPECT_EQ (result.getErrorMessage(), writer.failurePrefix + obstacle.reason.replace ("$", folder.getFullPathName()));
            EXPECT_EQ (contents (writer.target), old);
            EXPECT_EQ (entriesIn (folder), before);

            // With room again the next save writes, more than the limit.
            const auto retried = writer.retry != nullptr ? writer.retry() : writer.save();
            ASSERT_TRUE (retried.wasOk()) << retried.getErrorMessage();
            const auto written = writer.oldText.isNotEmpty() ? writer.target : screenshot;
            EXPECT_GT (written.getSize(), (juce::int64) limit);
            EXPECT_NE (contents (written), old);
            EXPECT_EQ (entriesIn (folder).size(), writer.oldText.isNotEmpty() ? before.size() : before.size() + 1);
            settings.reset();
        }
}
