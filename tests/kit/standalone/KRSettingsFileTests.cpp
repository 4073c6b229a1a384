#include <gtest/gtest.h>

#include "FileSystemLimits.h"
#include "TestSupport.h"
#include "kit/standalone/KRSettingsFile.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Values = std::map<juce::String, juce::String>;

Values valuesOf (const juce::StringPairArray& pairs)
{
    Values values;
    for (int i = 0; i < pairs.size(); ++i)
        values[pairs.getAllKeys()[i]] = pairs.getAllValues()[i];
    return values;
}

juce::MemoryBlock bytesOf (const std::string& text) { return {text.data(), text.size()}; }

// A settings file as the standalone writes it, in three parts around which the
// cases put their damage.
const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                         "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\"/>\n"
                         "  </VALUE>\n";
const std::string mute = "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n";
const std::string board = "  <VALUE name=\"filterState\" val=\"3.AAAA\"/>\n";
const std::string tail = "</PROPERTIES>\n";
const std::string whole = head + mute + board + tail;

const Values everything {{"audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\"/>"},
                         {"shouldMuteInput", "0"},
                         {"filterState", "3.AAAA"}};
} // namespace

TEST (KRSettingsFile, TakesTheValuesThatCanBeReadFromARefusedFile)
{
    auto without = [] (std::initializer_list<const char*> keys)
    {
        auto values = everything;
        for (const auto* key : keys)
            values.erase (key);
        return values;
    };
    const std::string tooDeep = "  <VALUE name=\"deep\">" + repeat ("<a>", 20) + repeat ("</a>", 20) + "</VALUE>\n";
    const std::string values5000 = [&]
    {
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "  <VALUE name=\"k" + std::to_string (i) + "\" val=\"" + std::to_string (i) + "\"/>\n";
        return text;
    }();
    // The set-up alone is VALUE, DEVICESETUP and 4093 inputs: 4095 elements,
    // within the 4096 a file may hold; in a file beside the board it is over.
    const std::string fullSetup =
        "  <VALUE name=\"audioSetup\"><DEVICESETUP>" + repeat ("<MIDIINPUT/>", 4093) + "</DEVICESETUP></VALUE>\n";
    // VALUE and 15 levels below: 16 deep alone, 17 under PROPERTIES.
    const std::string deepSetup =
        "  <VALUE name=\"audioSetup\">" + repeat ("<a>", 14) + "<b/>" + repeat ("</a>", 14) + "</VALUE>\n";
    // 12000 letters that JUCE's writer turns into "&#1044;" each: references
    // costing 7 * (0 + 1 + ... + 11999) = 503958000, over the 268435456 the
    // check allows.
    const auto cyrillic = repeat ("\xd0\x94", 12000);

    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
        Values values;
    };
    const Case cases[] = {
        {"the whole file", whole, true, everything},
        {"one unrelated value nested too deep", head + tooDeep + mute + board + tail, false, everything},
        {"a tail cut off inside the board", whole.substr (0, whole.find ("3.AA") + 4), false, without ({"filterState"})},
        {"a tail cut off inside the device set-up", whole.substr (0, whole.find ("deviceType")), false, {}},
        {"invalid UTF-8 in one value", head + "  <VALUE name=\"bad\" val=\"\xc3\"/>\n" + mute + board + tail, false, everything},
        {"a processing instruction in one value", head + mute + "  <VALUE name=\"pi\"><a><?x?>b</a></VALUE>" + board + tail,
         false, everything},
        {"a value whose element is not closed", head + "  <VALUE name=\"open\"><b></VALUE>\n" + mute + board + tail, false,
         everything},
        {"a start tag cut short", head + "  <VALUE name=\"cut\" \n" + mute + board + tail, false, everything},
        {"a declaration before the values", "<!DOCTYPE PROPERTIES>" + whole, false, everything},
        // Kept from a refused file: the keys the standalone writes, as far as
        // the file written from them is accepted.
        {"5000 other values", head + values5000 + mute + board + tail, false, everything},
        {"a device set-up that fills the element count", "<PROPERTIES>" + fullSetup + mute + board + tail, false,
         without ({"audioSetup"})},
        {"a set-up nested as deep as a file may be", "<PROPERTIES>" + deepSetup + mute + board + tail, false,
         without ({"audioSetup"})},
        {"the board again, broken", head + mute + board + "  <VALUE name=\"filterState\" val=\"&bogus;\"/>\n" + tail, false,
         everything},
        {"the board as non-ASCII text", head + mute + "  <VALUE name=\"filterState\" val=\"" + cyrillic + "\"/>\n" + tail, false,
         without ({"filterState"})},
        {"a key written with references",
         head + mute + "  <VALUE name=\"filter&#83;tate\" val=\"3.AAAA\"/>\n" + tail.substr (0, 2), false, everything},
        // Accepted by the check, but not read back the same once written
        // again: refused.
        {"another value of non-ASCII text", head + "  <VALUE name=\"note\" val=\"" + cyrillic + "\"/>\n" + mute + board + tail,
         false, everything},
        {"another value holding XML as text",
         head + "  <VALUE name=\"note\" val=\"&lt;a  b=&quot;1&quot;/&gt;\"/>\n" + mute + board + tail, false, everything},
        {"JUCE's binary form", std::string ("PROP\x03\x00\x00\x00", 8), false, {}},
        {"no PROPERTIES root", "<OTHER/>", false, {}},
        {"nothing", "", false, {}},
    };

    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringPairArray read;
        EXPECT_EQ (KRSettingsFile::readValues (c.text.data(), c.text.size(), read), c.accepted);
        EXPECT_EQ (valuesOf (read), c.values);

        // Opened as the standalone opens it: a refused file is kept aside as
        // it was, and a new one holding the values is written at once.
        for (const auto& copy : KRSettingsFile::findRefusedCopies (file))
            copy.deleteFile();
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()) || c.text.empty());
        if (c.text.empty())
        {
            ASSERT_TRUE (file.create().wasOk());
        }
        KRSettingsFile settings (file, -1);
        EXPECT_EQ (settings.wasRefused(), !c.accepted);
        EXPECT_EQ (valuesOf (settings.getAllProperties()), c.values);
        const auto copies = KRSettingsFile::findRefusedCopies (file);
        if (c.accepted)
        {
            EXPECT_TRUE (copies.isEmpty());
            EXPECT_EQ (contents (file), bytesOf (c.text));
        }
        else
        {
            ASSERT_EQ (copies.size(), 1);
            EXPECT_EQ (contents (copies[0]), bytesOf (c.text));
            const auto written = contents (file);
            juce::StringPairArray rewritten;
            EXPECT_TRUE (KRSettingsFile::readValues (written.getData(), written.getSize(), rewritten));
            EXPECT_EQ (valuesOf (rewritten), c.values);
        }

        // The next start accepts the file and keeps no other copy.
        KRSettingsFile reopened (file, -1);
        EXPECT_FALSE (reopened.wasRefused());
        EXPECT_EQ (valuesOf (reopened.getAllProperties()), c.values);
        EXPECT_EQ (KRSettingsFile::findRefusedCopies (file).size(), copies.size());
    }
}

TEST (KRSettingsFile, ReadsAndWritesTheFormOfJucesPropertiesFile)
{
    // JUCE's own PropertiesFile is the reference for the form.
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "Built-in Audio & \"Speakers\" <2>");
    {
        juce::PropertiesFile written (file, options);
        written.setValue ("audioSetup", &setup);
        written.setValue ("shouldMuteInput", true);
        written.setValue ("filterState", juce::MemoryBlock ("\x01\x02\x03", 3).toBase64Encoding());
        written.setValue ("note", "a < b & \"c\"");
        ASSERT_TRUE (written.save());
    }
    const auto expected = valuesOf (juce::PropertiesFile (file, options).getAllProperties());
    ASSERT_EQ (expected.size(), 4u);

    {
        KRSettingsFile settings (file, -1);
        EXPECT_FALSE (settings.wasRefused());
        EXPECT_EQ (valuesOf (settings.getAllProperties()), expected);
        const auto device = KRSettingsFile::readXmlValue (settings, "audioSetup");
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isEquivalentTo (&setup, false));

        // A change is written when the settings go, and JUCE reads it back.
        settings.setValue ("shouldMuteInput", false);
        EXPECT_EQ (juce::PropertiesFile (file, options).getValue ("shouldMuteInput"), "1");
    }
    auto changed = expected;
    changed["shouldMuteInput"] = "0";
    EXPECT_EQ (valuesOf (juce::PropertiesFile (file, options).getAllProperties()), changed);
}

TEST (KRSettingsFile, RefusedCopiesAreNumberedFromOneAndOnlyTheNewestAreKept)
{
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    const auto copyName = [] (int n) { return "Plexion.settings.refused." + juce::String (n); };

    for (int refusal = 1; refusal <= KRSettingsFile::maxRefusedCopies + 3; ++refusal)
    {
        SCOPED_TRACE (refusal);
        const auto text = "refused " + std::to_string (refusal);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        KRSettingsFile settings (file, -1);
        ASSERT_TRUE (settings.wasRefused());

        // The newest copies, oldest first, always named 1, 2, ...
        const auto copies = KRSettingsFile::findRefusedCopies (file);
        const int kept = std::min (refusal, KRSettingsFile::maxRefusedCopies);
        ASSERT_EQ (copies.size(), kept);
        for (int i = 0; i < kept; ++i)
        {
            EXPECT_EQ (copies[i].getFileName(), copyName (i + 1));
            EXPECT_EQ (contents (copies[i]), bytesOf ("refused " + std::to_string (refusal - kept + 1 + i)));
        }
        EXPECT_EQ (data.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), kept + 1);
    }
}

TEST (KRSettingsFile, ARefusedFileIsKeptWhateverCopiesAreThere)
{
    const std::string refused = "refused now";
    const auto prefix = juce::String ("Plexion.settings.refused.");
    struct Case
    {
        const char* what;
        juce::StringArray filesBefore, foldersBefore; // numbers after the prefix
        juce::StringArray copiesAfter; // the found copies' numbers, oldest first
        juce::StringArray olderCopies; // what the copies before the new one hold
        juce::StringArray othersAfter; // entries that are no copies, left alone
    };
    const Case cases[] = {
        {"no copies", {}, {}, {"1"}, {}, {}},
        {"copies with gaps", {"3", "9"}, {}, {"1", "2", "3"}, {"copy 3", "copy 9"}, {}},
        // The largest number a name is read with, and a non-empty folder
        // named with the number after it, which no search finds.
        {"the largest number and a folder after it",
         {"999999999999"},
         {"1000000000000"},
         {"1", "2"},
         {"copy 999999999999"},
         {"1000000000000"}},
        {"leading zeros and other names", {"0005", "5x", "old"}, {}, {"1"}, {}, {"0005", "5x", "old"}},
        // A folder named like a copy is no copy of ours: it is passed over,
        // never renamed or deleted.
        {"more copies than are kept",
         {"2", "4", "6", "8", "10", "12"},
         {"7"},
         {"1", "2", "3", "4"},
         {"copy 8", "copy 10", "copy 12"},
         {"7"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempDataFolder data;
        const auto file = data.folder.getChildFile ("Plexion.settings");
        for (const auto& n : c.filesBefore)
            ASSERT_TRUE (file.getSiblingFile (prefix + n).replaceWithText ("copy " + n));
        for (const auto& n : c.foldersBefore)
            ASSERT_TRUE (file.getSiblingFile (prefix + n).getChildFile ("inside").create().wasOk());
        ASSERT_TRUE (file.replaceWithData (refused.data(), refused.size()));

        {
            KRSettingsFile settings (file, -1);
            EXPECT_TRUE (settings.wasRefused());
            settings.setValue ("later", "saved");
            EXPECT_TRUE (settings.save().wasOk());
        }

        // The refused file is the newest copy, found again; the file holds
        // the values; the older copies keep their order.
        const auto copies = KRSettingsFile::findRefusedCopies (file);
        juce::StringArray numbers;
        for (const auto& copy : copies)
            numbers.add (copy.getFileName().fromLastOccurrenceOf (".", false, false));
        EXPECT_EQ (numbers, c.copiesAfter);
        ASSERT_EQ (copies.size(), c.olderCopies.size() + 1);
        EXPECT_EQ (contents (copies.getLast()), bytesOf (refused));
        for (int i = 0; i < c.olderCopies.size(); ++i)
            EXPECT_EQ (copies[i].loadFileAsString(), c.olderCopies[i]);
        juce::StringPairArray values;
        const auto written = contents (file);
        EXPECT_TRUE (KRSettingsFile::readValues (written.getData(), written.getSize(), values));
        EXPECT_EQ (values["later"], "saved");
        for (const auto& n : c.othersAfter)
            EXPECT_TRUE (file.getSiblingFile (prefix + n).exists()) << n;
        EXPECT_EQ (data.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   1 + c.copiesAfter.size() + c.othersAfter.size());
    }
}

// A refused file that cannot be kept aside is never written over: every save
// fails and says so, until the copy can be made. Made here with a copy that
// another user owns in a shared folder with the sticky bit, which this
// process may then not rename, at the largest number a name is read with, so
// no number is left for the refused file; the refused file itself is this
// process's own, so a write over it would succeed.
TEST (KRSettingsFile, ARefusedFileThatCannotBeKeptIsNotWrittenOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";

    TempDataFolder data;
    const auto folder = data.folder.getChildFile ("shared");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Plexion.settings");
    const auto lastCopy = folder.getChildFile ("Plexion.settings.refused.999999999999");
    ASSERT_TRUE (lastCopy.replaceWithText ("someone else's"));
    const uid_t otherUser = 54321;
    ASSERT_EQ (chown (lastCopy.getFullPathName().toRawUTF8(), otherUser, otherUser), 0);
    ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), otherUser, otherUser), 0);
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 01777), 0);
    const std::string refused = "refused and kept";
    ASSERT_TRUE (file.replaceWithData (refused.data(), refused.size()));

    std::unique_ptr<KRSettingsFile> settings;
    {
        const ScopedPermissionChecks asAUser;
        ASSERT_TRUE (asAUser.isApplied());
        settings = std::make_unique<KRSettingsFile> (file, -1);
        EXPECT_TRUE (settings->wasRefused());
        EXPECT_TRUE (settings->needsSaving());

        // Neither a save nor the next one after a change writes.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            SCOPED_TRACE (attempt);
            settings->setValue ("attempt", attempt);
            const auto result = settings->save();
            EXPECT_EQ (result.getErrorMessage(),
                       "Could not save the settings: the refused settings file " + file.getFullPathName() +
                           " could not be kept aside (there are too many refused copies), and it is not written over.");
            EXPECT_EQ (contents (file), bytesOf (refused));
            EXPECT_TRUE (settings->needsSaving());
        }
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }

    // Once the copies can be numbered again, the next save keeps the copy and
    // writes.
    EXPECT_TRUE (settings->saveIfNeeded().wasOk());
    EXPECT_FALSE (settings->needsSaving());
    const auto copies = KRSettingsFile::findRefusedCopies (file);
    ASSERT_EQ (copies.size(), 2);
    EXPECT_EQ (contents (copies[0]), bytesOf ("someone else's"));
    EXPECT_EQ (contents (copies[1]), bytesOf (refused));
    settings.reset();
    EXPECT_EQ (KRSettingsFile (file, -1).getValue ("attempt"), "1");
}

TEST (KRSettingsFile, AValueRefusedLaterKeepsTheFileAsideOnce)
{
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    ASSERT_TRUE (file.replaceWithData (whole.data(), whole.size()));

    KRSettingsFile settings (file, -1);
    ASSERT_FALSE (settings.wasRefused());
    settings.removeValue ("filterState");
    settings.keepRefusedCopy();
    settings.keepRefusedCopy();

    const auto copies = KRSettingsFile::findRefusedCopies (file);
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (contents (copies[0]), bytesOf (whole));
    // The file holds the values as they are now.
    const auto written = contents (file);
    juce::StringPairArray values;
    EXPECT_TRUE (KRSettingsFile::readValues (written.getData(), written.getSize(), values));
    auto expected = everything;
    expected.erase ("filterState");
    EXPECT_EQ (valuesOf (values), expected);
}

TEST (KRSettingsFile, ASaveWritesWhereALinkLeadsAndKeepsTheLink)
{
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    const auto shared = data.folder.getChildFile ("synced/Plexion.settings");
    ASSERT_TRUE (shared.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (shared.replaceWithData (whole.data(), whole.size()));
    ASSERT_EQ (symlink ("synced/Plexion.settings", file.getFullPathName().toRawUTF8()), 0);

    {
        KRSettingsFile settings (file, -1);
        ASSERT_FALSE (settings.wasRefused());
        settings.setValue ("shouldMuteInput", "1");
        ASSERT_TRUE (settings.save().wasOk());
    }
    EXPECT_TRUE (file.isSymbolicLink());
    juce::StringPairArray values;
    const auto written = contents (shared);
    EXPECT_TRUE (KRSettingsFile::readValues (written.getData(), written.getSize(), values));
    EXPECT_EQ (values["shouldMuteInput"], "1");
    EXPECT_TRUE (KRSettingsFile::findRefusedCopies (file).isEmpty());
}

TEST (KRSettingsFile, SettingsTooLargeToReadBackAreNotWritten)
{
    TempDataFolder data;
    const auto file = data.folder.getChildFile ("Plexion.settings");
    ASSERT_TRUE (file.replaceWithData (whole.data(), whole.size()));

    KRSettingsFile settings (file, -1);
    // A board whose text alone is the most the reader takes: with the rest of
    // the file it is too much.
    settings.setValue ("filterState", juce::String::repeatedString ("A", (int) KRSettingsFile::maxFileSize));
    const auto result = settings.save();
    EXPECT_EQ (result.getErrorMessage(),
               "Could not save the settings: the file would be larger than the 8 MB that can be read back.");
    EXPECT_EQ (contents (file), bytesOf (whole));
    EXPECT_TRUE (settings.needsSaving());

    // Within the bound it is written, and read back whole.
    settings.setValue ("filterState", juce::String::repeatedString ("A", (int) KRSettingsFile::maxFileSize - 1000));
    ASSERT_TRUE (settings.save().wasOk());
    EXPECT_FALSE (KRSettingsFile (file, -1).wasRefused());
}

// What is at the settings path and is no regular file was not written by the
// program: it stays as it is, the values start empty, and every save fails
// saying why, until it is gone.
TEST (KRSettingsFile, WhatIsNoFileStaysWhereItIsAndEverySaveSaysWhy)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        const char* reason; // what the failure calls it
    };
    const Case cases[] = {
        {"a folder with the user's files",
         [] (const juce::File& at)
         {
             const auto note = at.getChildFile ("mine").getChildFile ("note.txt");
             return note.getParentDirectory().createDirectory().wasOk() && note.replaceWithText ("mine");
         },
         "is a folder"},
        {"a FIFO", [] (const juce::File& at) { return mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; }, "is a FIFO"},
        {"a socket", [] (const juce::File& at) { return mknod (at.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0) == 0; },
         "is a socket"},
        {"a link to a folder",
         [] (const juce::File& at)
         {
             const auto folder = at.getSiblingFile (at.getFileName() + ".folder");
             return folder.createDirectory().wasOk() &&
                    symlink (folder.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
         },
         "is a link to a folder"},
        {"a link to a device", [] (const juce::File& at) { return makeLinkToDevice (at); }, "is a link to a device"},
        {"a link to itself",
         [] (const juce::File& at) { return symlink (at.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; },
         "is a link that cannot be followed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (juce::String (c.what).contains ("device") && !canMakeDevices())
        {
            std::cout << "  skipped \"" << c.what << "\": making a device takes root\n";
            continue;
        }
        TempDataFolder data;
        const auto file = data.folder.getChildFile ("Plexion.settings");
        ASSERT_TRUE (c.make (file));
        struct stat before
        {
        };
        ASSERT_EQ (lstat (file.getFullPathName().toRawUTF8(), &before), 0);
        const auto entryIsAsBefore = [&]
        {
            struct stat now
            {
            };
            return lstat (file.getFullPathName().toRawUTF8(), &now) == 0 && now.st_ino == before.st_ino &&
                   now.st_mode == before.st_mode;
        };

        {
            KRSettingsFile settings (file, -1);
            EXPECT_TRUE (settings.wasRefused());
            EXPECT_EQ (settings.getAllProperties().size(), 0);
            EXPECT_TRUE (settings.describeRefusal().contains (file.getFullPathName() + " " + c.reason));
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                settings.setValue ("attempt", attempt);
                const auto result = settings.save();
                EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not save the settings: " + file.getFullPathName() + " " +
                                                                  c.reason))
                    << result.getErrorMessage();
                EXPECT_TRUE (entryIsAsBefore());
            }
        }
        EXPECT_TRUE (entryIsAsBefore()) << "the destructor's save";
        EXPECT_TRUE (KRSettingsFile::findRefusedCopies (file).isEmpty());
        // Nothing beside it but what a link case made for the link to lead to.
        int entries = 0;
        for (const auto& entry : data.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (entry != file.getSiblingFile (file.getFileName() + ".folder") &&
                entry != file.getSiblingFile (file.getFileName() + ".device"))
                ++entries;
        EXPECT_EQ (entries, 1);
        if (S_ISDIR (before.st_mode))
        {
            EXPECT_EQ (file.getChildFile ("mine").getChildFile ("note.txt").loadFileAsString(), "mine");
        }

        // Once it is gone, the settings are written there.
        KRSettingsFile settings (file, -1);
        ASSERT_TRUE (unlink (file.getFullPathName().toRawUTF8()) == 0 || file.deleteRecursively());
        settings.setValue ("later", "saved");
        EXPECT_TRUE (settings.save().wasOk());
        EXPECT_EQ (KRSettingsFile (file, -1).getValue ("later"), "saved");
    }
}
