#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct FolderWalkTest : ::testing::Test
{
    TempDataFolder data;
    juce::File root = data.folder.getChildFile ("root");

    FolderWalkTest() { root.createDirectory(); }

    // Creates a file (and its folders) at a path below root.
    void put (const juce::String& relative)
    {
        const auto file = root.getChildFile (relative);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("x"));
    }

    // A file or folder whose name is raw bytes, in a folder below root.
    void putRaw (const std::string& relative, bool folder)
    {
        const auto path = root.getFullPathName().toStdString() + "/" + relative;
        if (folder)
            ASSERT_EQ (::mkdir (path.c_str(), 0700), 0) << relative;
        else
        {
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE (fd, 0) << relative;
            ::close (fd);
        }
    }

    void link (const juce::String& relative, const juce::String& target)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), root.getChildFile (relative).getFullPathName().toRawUTF8()), 0);
    }

    // The files found, as paths below root, sorted ignoring case.
    static juce::String found (const FolderWalk::Result& result, const juce::File& base)
    {
        juce::StringArray paths;
        for (const auto& file : result.files)
            paths.add (file.getRelativePathFrom (base));
        paths.sort (true);
        return paths.joinIntoString (", ");
    }

    // Every folder's time an hour back, as for folders nobody touched lately.
    void ageFolders()
    {
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
            ASSERT_TRUE (folder.setLastModificationTime (past));
        ASSERT_TRUE (root.setLastModificationTime (past));
    }
};
} // namespace

// Only regular files with the extension, links to files included; the letter
// case of the extension as asked.
TEST_F (FolderWalkTest, FindsRegularFilesWithTheExtension)
{
    put ("a.pxp");
    put ("sub/b.pxp");
    put ("sub/deeper/c.pxp");
    put ("Loud.PXP");
    put ("notes.txt");
    put ("a.pxp.bak");
    put ("dir.pxp/inside.pxp");
    link ("linked.pxp", "a.pxp");
    link ("dangling.pxp", "nothing");
    link ("self.pxp", root.getChildFile ("self.pxp").getFullPathName());
    ASSERT_EQ (::mkfifo (root.getChildFile ("fifo.pxp").getFullPathName().toRawUTF8(), 0600), 0);

    const auto exact = FolderWalk::walk (root, ".pxp", false);
    EXPECT_EQ (found (exact, root), "a.pxp, dir.pxp/inside.pxp, linked.pxp, sub/b.pxp, sub/deeper/c.pxp");
    EXPECT_TRUE (exact.describeGaps().isEmpty());

    const auto anyCase = FolderWalk::walk (root, ".pxp", true);
    EXPECT_EQ (found (anyCase, root), "a.pxp, dir.pxp/inside.pxp, linked.pxp, Loud.PXP, sub/b.pxp, sub/deeper/c.pxp");

    EXPECT_TRUE (FolderWalk::walk (data.folder.getChildFile ("missing"), ".pxp", false).files.isEmpty());
    EXPECT_TRUE (FolderWalk::walk (root.getChildFile ("a.pxp"), ".pxp", false).files.isEmpty()) << "a file as the root";
}

// The order of a tree without links is the one JUCE's recursive search gives:
// each folder's names as the system lists them, a subfolder's files where
// the subfolder comes.
TEST_F (FolderWalkTest, ScanOrderIsTheSystemsOrderDepthFirst)
{
    for (auto* path : {"m.pxp", "b/x.pxp", "b/a.pxp", "z.pxp", "a/q/1.pxp", "a/2.pxp", "c.pxp", "b/c/d/e.pxp", "k.pxp"})
        put (path);
    const auto reference = root.findChildFiles (juce::File::findFiles, true, "*.pxp", juce::File::FollowSymlinks::no);
    ASSERT_EQ (reference.size(), 9);
    EXPECT_EQ (FolderWalk::walk (root, ".pxp", false).files, reference);
}

// A tree deeper or larger than the bounds is cut, and the cut is told.
TEST_F (FolderWalkTest, BoundsCutTheWalkAndSaySo)
{
    // Files at depth 0 to 5: "f.pxp", "1/f.pxp", "1/2/f.pxp", ...
    juce::String path;
    for (int depth = 0; depth <= 5; ++depth)
    {
        put (path + "f.pxp");
        path << juce::String (depth + 1) << "/";
    }
    struct Case
    {
        FolderWalk::Limits limits;
        int files;
        bool tooDeep, tooMany;
    };
    // Each level holds two names (the file and the next folder), the last one.
    const Case cases[] = {
        {{5, 100}, 6, false, false}, {{4, 100}, 5, true, false}, {{0, 100}, 1, true, false},
        {{5, 11}, 6, false, false},  {{5, 10}, 5, false, true},  {{5, 2}, 1, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("depth " + juce::String (c.limits.maxDepth) + ", entries " + juce::String (c.limits.maxEntries));
        const auto result = FolderWalk::walk (root, ".pxp", false, c.limits);
        EXPECT_EQ (result.files.size(), c.files);
        EXPECT_EQ (result.tooDeep, c.tooDeep);
        EXPECT_EQ (result.tooMany, c.tooMany);
        const auto gaps = result.describeGaps (c.limits).joinIntoString ("\n");
        EXPECT_EQ (gaps.contains ("deeper than " + juce::String (c.limits.maxDepth) + " levels"), c.tooDeep) << gaps;
        EXPECT_EQ (gaps.contains ("first " + juce::String (c.limits.maxEntries) + " entries"), c.tooMany) << gaps;
    }
}

// A file named in bytes that are not UTF-8 cannot be opened through a
// juce::File: it is counted and told, whether its own name or its folder's is
// to blame; UTF-8 names of any script are listed as they are.
TEST_F (FolderWalkTest, NamesThatAreNotUtf8AreCountedNotListed)
{
    put (juce::String::fromUTF8 ("Дорога.pxp"));
    put (juce::String::fromUTF8 ("日本/音.pxp"));
    putRaw ("latin1-\xe9.pxp", false);
    putRaw ("overlong-\xc0\xae.pxp", false);
    putRaw ("surrogate-\xed\xa0\x80.pxp", false);
    putRaw ("cut-\xe6\x97.pxp", false);
    putRaw ("latin1-\xe9.txt", false);
    putRaw ("folder-\xff", true);
    putRaw ("folder-\xff/inside.pxp", false);
    putRaw ("folder-\xff/inside.txt", false);

    const auto result = FolderWalk::walk (root, ".pxp", false);
    EXPECT_EQ (found (result, root), juce::String::fromUTF8 ("Дорога.pxp, 日本/音.pxp"));
    for (const auto& file : result.files)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (result.badNames, 5);
    EXPECT_EQ (result.describeGaps(), juce::StringArray {"5 presets are not listed: their names are not valid UTF-8."});
}

// A walk is current until something changes in a folder it read: a name
// added, removed or renamed, a folder swapped, the root appearing, a dangling
// link's target appearing. Folders changed just before the walk never count
// as current (a change after it could carry the same time).
TEST_F (FolderWalkTest, StampsTellWhetherTheFoldersChanged)
{
    struct Case
    {
        const char* what;
        std::function<void (FolderWalkTest&)> change;
    };
    const Case cases[] = {
        {"nothing", [] (FolderWalkTest&) {}},
        {"a file added below", [] (FolderWalkTest& t) { t.put ("sub/deeper/new.pxp"); }},
        {"a file added at the root", [] (FolderWalkTest& t) { t.put ("new.txt"); }},
        {"a file removed", [] (FolderWalkTest& t) { t.root.getChildFile ("sub/b.pxp").deleteFile(); }},
        {"a file renamed",
         [] (FolderWalkTest& t) { t.root.getChildFile ("sub/b.pxp").moveFileTo (t.root.getChildFile ("sub/c.pxp")); }},
        {"a dangling link's folder made", [] (FolderWalkTest& t) { t.data.folder.getChildFile ("later").createDirectory(); }},
        {"a folder's permissions",
         [] (FolderWalkTest& t) { ::chmod (t.root.getChildFile ("sub").getFullPathName().toRawUTF8(), 0500); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        root.deleteRecursively();
        data.folder.getChildFile ("later").deleteRecursively();
        put ("a.pxp");
        put ("sub/b.pxp");
        put ("sub/deeper/d.pxp");
        put ("other/o.pxp");
        link ("sub/to-later", data.folder.getChildFile ("later").getFullPathName());

        // Fresh folders: not current even unchanged.
        EXPECT_FALSE (FolderWalk::isCurrent (FolderWalk::walk (root, ".pxp", false).stamps));

        ageFolders();
        const auto result = FolderWalk::walk (root, ".pxp", false);
        ASSERT_TRUE (FolderWalk::isCurrent (result.stamps));
        c.change (*this);
        EXPECT_EQ (FolderWalk::isCurrent (result.stamps), juce::String (c.what) == "nothing");
        ::chmod (root.getChildFile ("sub").getFullPathName().toRawUTF8(), 0700);
    }

    // A root reached through a link that then names a copy of the folder,
    // with the same names and modification times: told apart by device and
    // inode (or by the change time, which a copy cannot take over).
    const auto alias = data.folder.getChildFile ("alias");
    const auto copy = data.folder.getChildFile ("copy");
    root.deleteRecursively();
    put ("a.pxp");
    put ("sub/b.pxp");
    ASSERT_TRUE (root.copyDirectoryTo (copy));
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);
    ageFolders();
    for (auto* folder : {"", "sub"})
        ASSERT_TRUE (copy.getChildFile (folder).setLastModificationTime (root.getChildFile (folder).getLastModificationTime()));
    const auto throughAlias = FolderWalk::walk (alias, ".pxp", false);
    ASSERT_TRUE (FolderWalk::isCurrent (throughAlias.stamps));
    ASSERT_TRUE (alias.deleteFile());
    ASSERT_EQ (::symlink (copy.getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (FolderWalk::isCurrent (throughAlias.stamps));

    // A root that is not there yet.
    root.deleteRecursively();
    const auto missing = FolderWalk::walk (root, ".pxp", false);
    EXPECT_TRUE (FolderWalk::isCurrent (missing.stamps));
    root.createDirectory();
    EXPECT_FALSE (FolderWalk::isCurrent (missing.stamps));
}

// A link that leaves the tree is followed to the user's folders, never into
// the system's own trees or a file system the kernel makes up (a walk there
// spends its bounds on names that change at every look); a link inside the
// tree is followed wherever the tree lies.
TEST_F (FolderWalkTest, LinksLeadOnlyToTheUsersFolders)
{
    put ("a.pxp");
    put ("zsub/FSub.pxp");
    const auto outside = data.folder.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile ("o.pxp").replaceWithText ("x"));
    link ("outside", outside.getFullPathName());
    link ("inside", root.getChildFile ("zsub").getFullPathName());

    juce::StringArray refused;
    const std::pair<const char*, juce::String> systemLinks[] = {
        {"root", "/"},           {"proc", "/proc"},
        {"self", "/proc/self"},  {"sys", "/sys"},
        {"dev", "/dev"},         {"etc", "/etc"},
        {"share", "/usr/share"}, {"up", juce::String::repeatedString ("../", 64)}, // climbs to "/"
    };
    for (const auto& [name, target] : systemLinks)
    {
        if (!juce::File (target.startsWith ("/") ? target : "/").isDirectory())
            continue;
        link (name, target);
        refused.add (root.getChildFile (name).getFullPathName());
    }

    const auto result = FolderWalk::walk (root, ".pxp", false);
    EXPECT_EQ (found (result, root), "a.pxp, outside/o.pxp, zsub/FSub.pxp");
    EXPECT_FALSE (result.tooMany);
    EXPECT_FALSE (result.tooDeep);
    for (const auto& stamp : result.stamps)
        for (const auto& refusedLink : refused)
            EXPECT_FALSE (juce::String (stamp.path).startsWith (refusedLink)) << stamp.path;

    // Wherever such a file system is mounted (a chroot's /proc), no folder on
    // it is read, not even as the root.
    for (auto* pseudo : {"/proc", "/proc/self", "/sys"})
    {
        if (!juce::File (pseudo).isDirectory())
            continue;
        SCOPED_TRACE (pseudo);
        const auto inside = FolderWalk::walk (juce::File (pseudo), ".pxp", false, {32, 1000});
        EXPECT_TRUE (inside.stamps.empty());
        EXPECT_FALSE (inside.tooMany);
    }
}

// The tree's own presets come before anything a link reaches, whatever order
// the system lists the names in, so a bound spent behind the links never
// hides them.
TEST_F (FolderWalkTest, TheTreesOwnPresetsComeBeforeWhatLinksReach)
{
    juce::StringArray own;
    for (int i = 0; i < 6; ++i)
    {
        own.add ("own" + juce::String (i) + "/p.pxp");
        put (own[i]);
        const auto elsewhere = data.folder.getChildFile ("elsewhere" + juce::String (i));
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        for (int k = 0; k < 5; ++k)
            ASSERT_TRUE (elsewhere.getChildFile ("e" + juce::String (k) + ".pxp").replaceWithText ("x"));
        link ("link" + juce::String (i), elsewhere.getFullPathName());
    }
    const auto relative = [this] (const juce::Array<juce::File>& files, int from, int to)
    {
        juce::StringArray paths;
        for (int i = from; i < to; ++i)
            paths.add (files[i].getRelativePathFrom (root));
        paths.sort (true);
        return paths;
    };

    const auto all = FolderWalk::walk (root, ".pxp", false);
    ASSERT_EQ (all.files.size(), 6 + 6 * 5);
    EXPECT_EQ (relative (all.files, 0, 6), own);
    for (const auto& path : relative (all.files, 6, all.files.size()))
        EXPECT_TRUE (path.startsWith ("link")) << path;

    // The root's 12 names and the own folders' 6 leave 4 for one linked folder.
    const FolderWalk::Limits bound {32, 22};
    const auto cut = FolderWalk::walk (root, ".pxp", false, bound);
    EXPECT_TRUE (cut.tooMany);
    ASSERT_EQ (cut.files.size(), 6 + 4);
    EXPECT_EQ (relative (cut.files, 0, 6), own);
}

// One link to a folder larger than the bound (a home folder) cannot spend
// what the other links' folders need, whichever link the system lists first:
// their presets are listed, and the note names the folder that was cut.
TEST_F (FolderWalkTest, ALargeLinkedFolderHidesNoOtherLinksPresets)
{
    // The links are made first, to folders made later, so that the folder
    // each leads to can follow the order the system lists them in.
    const juce::StringArray linkNames {"one", "two", "three"};
    for (const auto& name : linkNames)
        link (name, data.folder.getChildFile ("target-" + name).getFullPathName());
    put ("own.pxp");
    juce::StringArray listed;
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories))
        if (linkNames.contains (entry.getFile().getFileName()))
            listed.add (entry.getFile().getFileName());
    ASSERT_EQ (listed.size(), 3);

    // The root's 4 names leave 26 for the links.
    const FolderWalk::Limits bound {32, 30};
    for (const int largeAt : {0, 2})
    {
        SCOPED_TRACE (largeAt == 0 ? "the large folder's link listed first" : "the large folder's link listed last");
        juce::StringArray expected {"own.pxp"};
        for (int i = 0; i < 3; ++i)
        {
            const auto target = data.folder.getChildFile ("target-" + listed[i]);
            ASSERT_TRUE (target.deleteRecursively());
            ASSERT_TRUE (target.createDirectory().wasOk());
            if (i == largeAt)
            {
                // 40 names: more than the whole bound.
                for (int k = 0; k < 40; ++k)
                    ASSERT_TRUE (target.getChildFile ("n" + juce::String (k) + ".txt").replaceWithText ("x"));
                continue;
            }
            // Presets one level down and behind a link met in the folder.
            const auto behind = data.folder.getChildFile ("behind-" + listed[i]);
            ASSERT_TRUE (behind.deleteRecursively());
            ASSERT_TRUE (behind.createDirectory().wasOk());
            ASSERT_TRUE (target.getChildFile ("sub").createDirectory().wasOk());
            ASSERT_TRUE (behind.getChildFile ("b.pxp").replaceWithText ("x"));
            ASSERT_TRUE (target.getChildFile ("s.pxp").replaceWithText ("x"));
            ASSERT_TRUE (target.getChildFile ("sub/d.pxp").replaceWithText ("x"));
            ASSERT_EQ (
                ::symlink (behind.getFullPathName().toRawUTF8(), target.getChildFile ("behind").getFullPathName().toRawUTF8()),
                0);
            for (const auto* file : {"s.pxp", "sub/d.pxp", "behind/b.pxp"})
                expected.add (listed[i] + "/" + file);
        }
        expected.sort (true);

        const auto result = FolderWalk::walk (root, ".pxp", false, bound);
        EXPECT_EQ (found (result, root), expected.joinIntoString (", "));
        EXPECT_TRUE (result.tooMany);
        const auto cut = root.getChildFile (listed[largeAt]).getFullPathName();
        EXPECT_EQ (result.cutFolders.joinIntoString ("\n"), cut);
        EXPECT_EQ (result.describeGaps (bound).joinIntoString ("\n"),
                   "Only the first 30 entries are read, so not every preset is listed in " + cut);
    }
}

// A walk that listed everything is out of date when a folder behind a link
// changes. A walk cut by a bound is current while its own tree is: its list
// is incomplete anyway, and a busy tree behind a link would otherwise make
// every look walk again up to the bound.
TEST_F (FolderWalkTest, AWalkCutByABoundWatchesOnlyItsOwnTree)
{
    const auto elsewhere = data.folder.getChildFile ("elsewhere");
    struct Case
    {
        const char* what;
        FolderWalk::Limits limits;
        bool changeOwnTree, current;
    };
    const Case cases[] = {
        {"whole walk, linked folder changed", {}, false, false},
        {"cut walk, linked folder changed", {32, 4}, false, true},
        {"cut walk, own folder changed", {32, 4}, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        root.deleteRecursively();
        elsewhere.deleteRecursively();
        put ("a.pxp");
        put ("sub/b.pxp");
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        for (auto* name : {"e1.pxp", "e2.pxp", "e3.pxp", "e4.pxp"})
            ASSERT_TRUE (elsewhere.getChildFile (name).replaceWithText ("x"));
        link ("sub/link", elsewhere.getFullPathName());
        ageFolders();
        ASSERT_TRUE (elsewhere.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

        const auto result = FolderWalk::walk (root, ".pxp", false, c.limits);
        ASSERT_TRUE (FolderWalk::isCurrent (result.stamps));
        ASSERT_EQ (result.tooMany, c.limits.maxEntries == 4);
        ASSERT_TRUE (result.files.contains (root.getChildFile ("sub/b.pxp")));
        ASSERT_TRUE (
            (c.changeOwnTree ? root.getChildFile ("sub/new.pxp") : elsewhere.getChildFile ("new.pxp")).replaceWithText ("x"));
        EXPECT_EQ (FolderWalk::isCurrent (result.stamps), c.current);
    }
}
