// FIFOs, devices, directories and links that loop where the program reads a
// file from outside: every reader refuses them at once and the board stays.
#include "EditorFixture.h"

#include "editor/BoardMenu.h"
#include "editor/panels/UnitMenu.h"
#include "editor/presets/PresetFiles.h"
#include "kit/standalone/KRSettingsFile.h"
#include "engine/Constants.h"
#include "testing/TestBoards.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
enum class Special
{
    fifo,
    linkToDevice,
    directory,
    linkLoop
};

const char* nameOf (Special kind)
{
    switch (kind)
    {
        case Special::fifo:
            return "a FIFO";
        case Special::linkToDevice:
            return "a link to a device";
        case Special::directory:
            return "a directory";
        case Special::linkLoop:
            return "a link to itself";
    }
    return "?";
}

bool make (Special kind, const juce::File& at)
{
    const auto path = at.getFullPathName();
    switch (kind)
    {
        case Special::fifo:
            return mkfifo (path.toRawUTF8(), 0600) == 0;
        case Special::linkToDevice:
            return makeLinkToDevice (at, true);
        case Special::directory:
            return at.createDirectory().wasOk();
        case Special::linkLoop:
            return symlink (path.toRawUTF8(), path.toRawUTF8()) == 0;
    }
    return false;
}

// Removes whatever is at the path, links and FIFOs included, and the refused
// copies a settings file left.
void clear (const juce::File& at)
{
    for (const auto& copy : KRSettingsFile::findRefusedCopies (at))
        copy.deleteRecursively();
    struct stat info
    {
    };
    if (lstat (at.getFullPathName().toRawUTF8(), &info) != 0)
        return;
    if (S_ISDIR (info.st_mode))
        at.deleteRecursively();
    else
        unlink (at.getFullPathName().toRawUTF8());
}

// Runs read on a thread of its own and waits on a condition until it returned
// or a generous limit passed, so that a read that blocks fails the test
// instead of stopping the run. The time it took in milliseconds, or -1.
double timeToReturn (std::function<void()> read)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    const auto start = std::chrono::steady_clock::now();
    std::thread (
        [shared, read]
        {
            read();
            const std::lock_guard<std::mutex> lock (shared->mutex);
            shared->done = true;
            shared->returned.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    if (!shared->returned.wait_for (lock, std::chrono::seconds (30), [&] { return shared->done; }))
        return -1.0;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

struct SpecialFileTest : EditorFixture
{
    TempDataFolder data;
};
} // namespace

TEST_F (SpecialFileTest, EveryReaderRefusesThemAtOnceAndTheBoardStays)
{
    auto* lfoPanel = place ("LFO", 0);
    ASSERT_NE (lfoPanel, nullptr);
    place ("Gain", 3);
    const auto boardBefore = saveState (processor);
    const auto lfoBefore = processor.getNodeInSlot (0)->getState().createCopy();

    const auto factory = presetsFolder().getChildFile ("Factory");
    const auto unitFolder = PresetFiles::unitUserFolder ("LFO");
    ASSERT_TRUE (factory.createDirectory().wasOk());
    ASSERT_TRUE (unitFolder.createDirectory().wasOk());
    const auto program = factory.getChildFile ("case.pxpat");
    const auto unitPreset = unitFolder.getChildFile ("case.pxp");
    const auto settings = productFolder().getChildFile ("Plexion.settings");

    struct Reader
    {
        const char* what;
        juce::File file;
        // Runs the reader and gives its refusal as the user would see it.
        std::function<juce::String()> read;
        juce::String refusal;
    };
    const Reader readers[] = {
        {"the host's program", program,
         [&]
         {
             // Only what the folder scan takes for a file is a program.
             processor.refreshPresetList();
             int index = 0;
             for (const auto& entry : processor.getPresetLists()->factory)
                 if (entry.name == "case")
                     index = entry.index;
             processor.setCurrentProgram (index);
             processor.finishProgramChanges();
             return juce::String ("no message");
         },
         "no message"},
        {"a patch preset", program, [&] { return processor.loadPatchPreset (program, false).getErrorMessage(); },
         "Could not read the preset."},
        {"a unit preset", unitPreset, [&] { return UnitMenu::load (*lfoPanel, unitPreset).getErrorMessage(); },
         "Could not read case.pxp."},
        {"the standalone's settings", settings,
         [&]
         {
             KRSettingsFile file (settings, -1);
             return juce::String (file.wasRefused() && file.getAllProperties().size() == 0 ? "refused" : "taken");
         },
         "refused"},
    };

    for (const auto kind : {Special::fifo, Special::linkToDevice, Special::directory, Special::linkLoop})
    {
        if (kind == Special::linkToDevice && !canMakeDevices())
        {
            std::cout << "  skipped \"" << nameOf (kind) << "\": making a device takes root\n";
            continue;
        }
        for (const auto& reader : readers)
        {
            SCOPED_TRACE (juce::String (nameOf (kind)) + " as " + reader.what);
            clear (reader.file);
            ASSERT_TRUE (make (kind, reader.file));

            juce::String refusal;
            const auto ms = timeToReturn ([&] { refusal = reader.read(); });
            ASSERT_GE (ms, 0.0) << "the reader did not return";
            EXPECT_EQ (refusal, reader.refusal);
            EXPECT_EQ (saveState (processor), boardBefore) << "the board changed";
            EXPECT_TRUE (processor.getNodeInSlot (0)->getState().isEquivalentTo (lfoBefore)) << "the unit changed";
        }

        // None of them is a file the program wrote: it stays where it is and
        // nothing is written in its place.
        EXPECT_TRUE (KRSettingsFile::findRefusedCopies (settings).isEmpty());
        struct stat info
        {
        };
        ASSERT_EQ (lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_FALSE (S_ISREG (info.st_mode));
    }
}

namespace
{
// What no save made, for the saves' tests: the kind as a failure names it and
// how to make one at a path.
struct Stranger
{
    const char* kind;
    std::function<bool (const juce::File& at)> make;
};

bool makeFifo (const juce::File& at) { return mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; }
bool makeSocket (const juce::File& at) { return mknod (at.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0) == 0; }

// The entry itself (a link not followed): its inode and type.
std::pair<ino_t, mode_t> entryOf (const juce::File& at)
{
    struct stat info
    {
    };
    if (lstat (at.getFullPathName().toRawUTF8(), &info) != 0)
        return {0, 0};
    return {info.st_ino, info.st_mode};
}
} // namespace

// A FIFO or socket in the user's preset folders, or a link to one, under the
// name a save writes: every save refuses it, saying what it is, and it stays
// where it is.
TEST_F (SpecialFileTest, NoSaveReplacesThemAndEachSaysWhatItIs)
{
    auto* lfoPanel = place ("LFO", 0);
    ASSERT_NE (lfoPanel, nullptr);
    const auto elsewhere = data.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (makeFifo (elsewhere.getChildFile ("fifo")));

    const Stranger strangers[] = {
        {"a FIFO", makeFifo},
        {"a socket", makeSocket},
        {"a link to a FIFO",
         [&] (const juce::File& at) {
             return symlink (elsewhere.getChildFile ("fifo").getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) ==
                    0;
         }},
    };
    struct Save
    {
        const char* what;
        juce::File file;
        std::function<juce::Result()> save;
    };
    const auto patch = PresetFiles::patchUserFolder().getChildFile ("stranger.pxpat");
    const auto unit = PresetFiles::unitUserFolder ("LFO").getChildFile ("stranger.pxp");
    const Save saves[] = {
        {"a patch preset saved", patch, [&] { return BoardMenu::saveAs (board(), "stranger"); }},
        {"a patch preset exported", patch, [&] { return BoardMenu::exportTo (board(), patch); }},
        {"a unit preset saved", unit, [&] { return UnitMenu::saveAs (*lfoPanel, "stranger"); }},
    };

    for (const auto& stranger : strangers)
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String (stranger.kind) + ", " + save.what);
            clear (save.file);
            ASSERT_TRUE (save.file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (stranger.make (save.file));
            const auto before = entryOf (save.file);

            EXPECT_EQ (save.save().getErrorMessage(), "Could not save " + save.file.getFileName() + ": " +
                                                          save.file.getFullPathName() + " is " + stranger.kind +
                                                          ", not a file, and it is left as it is.");
            EXPECT_EQ (entryOf (save.file), before);
        }
}

// Whatever is where a folder of a save's path belongs (the maker's folder
// here) is named as what it is, and stays.
TEST_F (SpecialFileTest, WhatIsWhereAFolderBelongsIsNamed)
{
    auto* lfoPanel = place ("LFO", 0);
    ASSERT_NE (lfoPanel, nullptr);
    const auto maker = makerFolder();
    ASSERT_TRUE (maker.isAChildOf (data.folder));
    const Stranger strangers[] = {
        {"a FIFO", makeFifo},
        {"a socket", makeSocket},
        {"a link to a device", [] (const juce::File& at) { return makeLinkToDevice (at); }},
        {"a file", [] (const juce::File& at) { return at.replaceWithText ("a file"); }},
    };
    struct Save
    {
        const char* what;
        std::function<juce::Result()> save;
    };
    const Save saves[] = {
        {"mine.pxpat", [&] { return BoardMenu::saveAs (board(), "mine"); }},
        {"mine.pxp", [&] { return UnitMenu::saveAs (*lfoPanel, "mine"); }},
        {"the screenshot",
         [&]
         {
             juce::File written;
             return BoardMenu::takeScreenshot (board(), written);
         }},
        {"the settings",
         [&]
         {
             KRSettingsFile settings (productFolder().getChildFile ("Plexion.settings"), -1);
             settings.setValue ("shouldMuteInput", "1");
             return settings.save();
         }},
    };

    for (const auto& stranger : strangers)
    {
        if (juce::String (stranger.kind).contains ("device") && !canMakeDevices())
        {
            std::cout << "  skipped \"" << stranger.kind << "\": making a device takes root\n";
            continue;
        }
        clear (maker);
        ASSERT_TRUE (stranger.make (maker));
        const auto before = entryOf (maker);
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String (stranger.kind) + ", " + save.what);
            EXPECT_EQ (save.save().getErrorMessage(), juce::String ("Could not save ") + save.what + ": " +
                                                          maker.getFullPathName() + " is " + stranger.kind + ", not a folder.");
            EXPECT_EQ (entryOf (maker), before);
        }
    }
}
