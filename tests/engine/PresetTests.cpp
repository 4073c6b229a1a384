#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
struct PresetTest : ::testing::Test
{
    TempDataFolder data;
    std::unique_ptr<PlexionAudioProcessor> p = std::make_unique<PlexionAudioProcessor>();

    juce::File factory() const { return presetsFolder().getChildFile ("Factory"); }
    juce::File user() const { return presetsFolder().getChildFile ("User"); }

    // A preset holding one Gain in the given slot.
    static void writePreset (const juce::File& file, int gainSlot)
    {
        PlexionAudioProcessor source;
        placeUnit (source, "Gain", gainSlot);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    }

    juce::StringArray programNames()
    {
        juce::StringArray names;
        p->refreshPresetList();
        for (int i = 0; i < p->getNumPrograms(); ++i)
            names.add (p->getProgramName (i));
        return names;
    }
};
} // namespace

TEST_F (PresetTest, EmptyFactoryFolderGivesOneInit)
{
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "init");
    p->setCurrentProgram (0);
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 0);

    factory().deleteRecursively();
    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST_F (PresetTest, FactoryOrder)
{
    struct Case
    {
        std::vector<const char*> files;
        const char* expected;
    };
    const Case cases[] = {
        {{"b.pxpat", "A.pxpat", "init.pxpat"}, "init,A,b"},
        {{"b.pxpat", "Init.pxpat", "a.pxpat"}, "a,b,Init"},
        {{"z/init.pxpat", "a/init.pxpat", "m.pxpat", "notes.txt"}, "init,m,init"},
        {{"Bass/deep.pxpat", "arp.pxpat", "bass2.pxpat"}, "arp,Bass/deep,bass2"},
        {{"Loud.PXPAT", "quiet.pxpat", "x.pxpat.bak"}, "Loud,quiet"},
    };
    for (const auto& c : cases)
    {
        factory().deleteRecursively();
        factory().createDirectory();
        for (auto* f : c.files)
            writePreset (factory().getChildFile (f), 0);
        auto names = programNames();
        // Show subfolder entries by path so the order is visible.
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == "deep")
                names.set (i, "Bass/deep");
        EXPECT_EQ (names.joinIntoString (","), c.expected);
    }
    // Two "init" files: the first in path order ("a/init") moved to the front.
    factory().deleteRecursively();
    writePreset (factory().getChildFile ("z/init.pxpat"), 5);
    writePreset (factory().getChildFile ("a/init.pxpat"), 9);
    writePreset (factory().getChildFile ("m.pxpat"), 1);
    p->refreshPresetList();
    EXPECT_EQ (p->getPresetLists()->factory[0].file, factory().getChildFile ("a/init.pxpat"));
}

TEST_F (PresetTest, UserPresetsAndProgramIndices)
{
    writePreset (factory().getChildFile ("one.pxpat"), 1);
    writePreset (factory().getChildFile ("two.pxpat"), 2);
    writePreset (factory().getChildFile ("three.pxpat"), 3);
    writePreset (user().getChildFile ("sub/pad.pxpat"), 4);
    EXPECT_EQ (p->getNumPrograms(), 3);
    ASSERT_EQ (p->getNumUserPresets(), 1);
    const auto pad = p->getUserPreset (0);
    EXPECT_EQ (pad.name, "pad");
    EXPECT_EQ (pad.index, 1000);
    EXPECT_TRUE (pad.isUser);
    EXPECT_EQ (p->getProgramName (1000), "pad");
    EXPECT_EQ (p->getProgramName (1003), "init");
    EXPECT_EQ (p->getProgramName (-1), "init");
    EXPECT_EQ (p->getProgramName (3), "init");
    EXPECT_EQ (p->getUserPreset (5).name, "") << "an index out of range is ignored";
    EXPECT_EQ (p->getUserPreset (-1).name, "");

    p->setCurrentProgram (1000);
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 1000);
    EXPECT_NE (p->getNodeInSlot (4), nullptr);

    p->setCurrentProgram (2); // "two" in sorted order: one, three, two
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_NE (p->getNodeInSlot (2), nullptr);
    EXPECT_EQ (p->getNodeInSlot (4), nullptr);

    p->setCurrentProgram (-1);
    p->setCurrentProgram (7);
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 2);

    // Deleted after the scan: nothing happens.
    factory().getChildFile ("one.pxpat").deleteFile();
    p->setCurrentProgram (0);
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_NE (p->getNodeInSlot (2), nullptr);
}

TEST_F (PresetTest, InvalidPresetFileLeavesTheBoardAndStillSelectsTheProgram)
{
    factory().getChildFile ("broken.pxpat").replaceWithText ("not a state");
    writePreset (factory().getChildFile ("good.pxpat"), 6);
    ASSERT_EQ (p->getNumPrograms(), 2);
    p->setCurrentProgram (1);
    p->finishProgramChanges();
    EXPECT_NE (p->getNodeInSlot (6), nullptr);
    p->setCurrentProgram (0);
    p->finishProgramChanges();
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_NE (p->getNodeInSlot (6), nullptr);
}

// Hosts ask for the count often, from any thread: it is the count of the last
// scan, and only a rescan sees new files.
TEST_F (PresetTest, CountComesFromTheLastScan)
{
    writePreset (factory().getChildFile ("one.pxpat"), 1);
    ASSERT_EQ (p->getNumPrograms(), 1);
    writePreset (factory().getChildFile ("two.pxpat"), 2);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (1), "init");
    p->refreshPresetList();
    EXPECT_EQ (p->getNumPrograms(), 2);
    EXPECT_EQ (p->getProgramName (1), "two");
}

// One thread rescans and reads the lists while another reads them and
// changes programs: every reader keeps the lists it took.
TEST_F (PresetTest, ListsStayWholeWhileAnotherThreadRescans)
{
    for (auto* name : {"a", "b", "c"})
        writePreset (factory().getChildFile (juce::String (name) + ".pxpat"), 1);
    writePreset (user().getChildFile ("u.pxpat"), 2);
    p->refreshPresetList();

    std::atomic<bool> done {false};
    std::thread scanner (
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                p->refreshPresetList();
                EXPECT_EQ (p->getProgramName (1), "b");
            }
            done = true;
        });
    for (int i = 0; !done; ++i)
    {
        EXPECT_EQ (p->getNumPrograms(), 3);
        EXPECT_EQ (p->getUserPreset (0).name, "u");
        if (i % 16 == 0)
            p->setCurrentProgram (i % 3);
    }
    scanner.join();
}

// What the board menu calls each time it opens: the lists stay as they are
// until a folder the last scan read changes or a preset is saved.
TEST_F (PresetTest, UpdateScansAgainOnlyWhenTheFoldersChangedOrAPresetWasSaved)
{
    writePreset (factory().getChildFile ("f.pxpat"), 1);
    writePreset (user().getChildFile ("sub/u.pxpat"), 2);
    // Folders nobody touched lately (a fresh folder's time may be shared by a
    // change just after the scan, so it never counts as unchanged).
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto& folder : data.folder.findChildFiles (juce::File::findDirectories, true))
        ASSERT_TRUE (folder.setLastModificationTime (past));

    p->updatePresetList();
    const auto first = p->getPresetLists();
    ASSERT_EQ (first->user.size(), 1u);
    p->updatePresetList();
    EXPECT_EQ (p->getPresetLists().get(), first.get()) << "nothing changed, and it scanned again";

    p->presetFilesChanged();
    p->updatePresetList();
    const auto second = p->getPresetLists();
    EXPECT_NE (second.get(), first.get()) << "a preset was saved, and it kept the lists";
    p->updatePresetList();
    EXPECT_EQ (p->getPresetLists().get(), second.get());

    writePreset (user().getChildFile ("sub/v.pxpat"), 3);
    p->updatePresetList();
    EXPECT_EQ (p->getNumUserPresets(), 2);

    // A name the lists cannot show is told once per scan.
    const auto raw = user().getFullPathName().toStdString() + "/latin1-\xe9.pxpat";
    ASSERT_TRUE (user().getChildFile ("x").replaceWithText ("x"));
    ASSERT_EQ (::rename (user().getChildFile ("x").getFullPathName().toRawUTF8(), raw.c_str()), 0);
    p->updatePresetList();
    EXPECT_EQ (p->getNumUserPresets(), 2);
    EXPECT_EQ (p->getPresetLists()->gaps.joinIntoString ("|"), "1 preset is not listed: its name is not valid UTF-8.");
    EXPECT_EQ (p->getNumPrograms(), 1) << "the host's list";

    // Another data folder is another scan.
    TempDataFolder other;
    writePreset (factory().getChildFile ("g.pxpat"), 4);
    writePreset (factory().getChildFile ("h.pxpat"), 5);
    p->updatePresetList();
    EXPECT_EQ (p->getNumPrograms(), 2);
    EXPECT_EQ (p->getNumUserPresets(), 0);
}

// Links to the whole file system and to /proc in both preset folders, as a
// musician might make by mistake: the lists hold every preset of the folders
// and nothing else, nothing is told left out, and opening the board menu
// again scans nothing (folders the kernel makes up change at every look).
TEST_F (PresetTest, LinksToSystemFoldersNeitherHideThePresetsNorMakeEveryLookScan)
{
    writePreset (factory().getChildFile ("a.pxpat"), 1);
    writePreset (factory().getChildFile ("zsub/FSub.pxpat"), 2);
    writePreset (user().getChildFile ("u.pxpat"), 3);
    writePreset (user().getChildFile ("zsub/USub.pxpat"), 4);
    for (const auto& folder : {factory(), user()})
    {
        ASSERT_EQ (::symlink ("/", folder.getChildFile ("everything").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink ("/proc", folder.getChildFile ("proc").getFullPathName().toRawUTF8()), 0);
    }
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto& folder : data.folder.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        if (!folder.isSymbolicLink())
        {
            ASSERT_TRUE (folder.setLastModificationTime (past));
        }
    }

    EXPECT_EQ (programNames().joinIntoString (","), "a,FSub");
    juce::StringArray userNames;
    for (const auto& entry : p->getPresetLists()->user)
        userNames.add (entry.name);
    userNames.sort (true);
    EXPECT_EQ (userNames.joinIntoString (","), "u,USub");
    EXPECT_TRUE (p->getPresetLists()->gaps.isEmpty()) << p->getPresetLists()->gaps.joinIntoString ("|");

    const auto kept = p->getPresetLists();
    p->updatePresetList();
    EXPECT_EQ (p->getPresetLists().get(), kept.get()) << "nothing changed, and it scanned again";
}
