// Every preset scan over folders whose links lead back to where the walk has
// been, under another spelling: each scan ends at once and lists each preset
// once.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/presets/PresetFiles.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// Runs scan on a thread of its own and waits on a condition until it returned
// or a generous limit passed, so that an endless scan fails the test instead
// of stopping the run (its thread is then left running with what it holds).
// The time it took in milliseconds, or -1; names holds what it listed.
double timeScan (std::function<juce::StringArray()> scan, juce::StringArray& names)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        juce::StringArray names;
    };
    auto shared = std::make_shared<Shared>();
    const auto start = std::chrono::steady_clock::now();
    std::thread (
        [shared, scan]
        {
            auto found = scan();
            const std::lock_guard<std::mutex> lock (shared->mutex);
            shared->names = std::move (found);
            shared->done = true;
            shared->returned.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    if (!shared->returned.wait_for (lock, std::chrono::seconds (20), [&] { return shared->done; }))
        return -1.0;
    names = shared->names;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getFileNameWithoutExtension());
    return names;
}

void link (const juce::File& at, const juce::String& target)
{
    at.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
}

// Where a case puts its data folder and what it links back: real is the data
// folder on disk, relative the scanned folder below it.
struct Layout
{
    juce::File base, real;
    juce::String relative;
    juce::File root() const { return real.getChildFile (relative); }
};

struct LinkCase
{
    const char* what;
    // Whether PLEXION_DATA_DIR names the data folder through a link.
    bool linkedDataFolder;
    std::function<void (const Layout&)> makeLinks;
};

struct Scanner
{
    const char* what;
    const char* folder; // below the data folder
    const char* extension;
    // Scans with a processor just made (a host's new instance).
    std::function<juce::StringArray (PlexionAudioProcessor&)> scan;
};
} // namespace

TEST (PresetScan, LinksBackToTheFolderEndAtOnceAndListEachPresetOnce)
{
    TempDataFolder data;

    const LinkCase cases[] = {
        {"a link through an alias of an ancestor back to the folder", false,
         [] (const Layout& l)
         {
             link (l.base.getChildFile ("alias"), l.base.getFullPathName());
             link (l.root().getChildFile ("sub/back"),
                   l.base.getChildFile ("alias/real").getChildFile (l.relative).getFullPathName());
         }},
        {"a linked data folder and a link to the folder's real path", true,
         [] (const Layout& l) { link (l.root().getChildFile ("sub/back"), l.root().getFullPathName()); }},
        {"two such links", true,
         [] (const Layout& l)
         {
             link (l.root().getChildFile ("back"), l.root().getFullPathName());
             link (l.root().getChildFile ("sub/back"), l.root().getFullPathName());
         }},
        {"a plain link loop", false,
         [] (const Layout& l)
         {
             link (l.root().getChildFile ("sub/up"), "..");
             link (l.root().getChildFile ("x"), "y");
             link (l.root().getChildFile ("y"), "x");
         }},
    };

    const Scanner scanners[] = {
        {"the host's first program count (factory patch presets)", "Korvane/Plexion/Presets/Factory", ".pxpat",
         [] (PlexionAudioProcessor& processor)
         {
             juce::StringArray names;
             const int count = processor.getNumPrograms();
             for (int i = 0; i < count; ++i)
                 names.add (processor.getProgramName (i));
             return names;
         }},
        {"the user patch presets", "Korvane/Plexion/Presets/User", ".pxpat",
         [] (PlexionAudioProcessor& processor)
         {
             juce::StringArray names;
             for (const auto& entry : processor.getPresetLists()->user)
                 names.add (entry.name);
             return names;
         }},
        {"a kind's user unit presets", "Korvane/Plexion/Presets/Gain/User", ".pxp",
         [] (PlexionAudioProcessor&)
         { return namesOf (PresetFiles::findUnitPresets (PresetFiles::unitUserFolder ("Gain"), false)); }},
        {"a kind's factory unit presets", "Korvane/Plexion/Presets/Gain/Factory", ".pxp",
         [] (PlexionAudioProcessor&)
         { return namesOf (PresetFiles::findUnitPresets (PresetFiles::unitFactoryFolder ("Gain"), true)); }},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        for (const auto& scanner : scanners)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + scanner.what);
            Layout layout;
            layout.base = data.folder.getChildFile ("case-" + juce::String (index++));
            layout.real = layout.base.getChildFile ("real");
            layout.relative = scanner.folder;
            for (auto* name : {"one", "sub/two"})
            {
                const auto file = layout.root().getChildFile (juce::String (name) + scanner.extension);
                ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
                ASSERT_TRUE (file.replaceWithText ("x"));
            }
            auto seen = layout.real;
            if (c.linkedDataFolder)
            {
                seen = layout.base.getChildFile ("link");
                link (seen, layout.real.getFullPathName());
            }
            c.makeLinks (layout);
            setenv ("PLEXION_DATA_DIR", seen.getFullPathName().toRawUTF8(), 1);

            // An endless scan keeps its processor: it is let go, not freed.
            auto processor = std::make_unique<PlexionAudioProcessor>();
            auto* scanned = processor.get();
            juce::StringArray names;
            const auto ms = timeScan ([scanned, scan = scanner.scan] { return scan (*scanned); }, names);
            if (ms < 0.0)
                processor.release();
            ASSERT_GE (ms, 0.0) << "the scan did not end";
            names.sort (false);
            EXPECT_EQ (names.joinIntoString (","), "one,two");
        }
    }
}
