#include <gtest/gtest.h>

#include "FileSystemLimits.h"
#include "TestSupport.h"
#include "engine/FileReplacement.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace
{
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
        juce::String target; // relative to the case's folder
        size_t oldSize; // 0: no old file
        size_t newSize;
        Obstacle obstacle;
        std::function<void (const juce::File& folder)> prepare;
        juce::String failure; // empty: the write succeeds; "$" stands for the case's folder
        juce::StringArray entriesAfter;
        size_t maxSize = FileReplacement::noLimit;
    };
    // Names as long as the file system takes: 255 bytes, and a preset name of
    // 80 CJK letters (3 bytes each in UTF-8).
    const juce::String longestName = juce::String::repeatedString ("n", 251) + ".bin";
    juce::String cjkName;
    for (int i = 0; i < 80; ++i)
        cjkName += juce::String::charToString ((juce::juce_wchar) (0x4e00 + i));
    cjkName += ".pxpat";
    ASSERT_EQ (longestName.getNumBytesAsUTF8(), 255u);
    ASSERT_EQ (cjkName.getNumBytesAsUTF8(), 246u);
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
        {"a FIFO where the folder should be",
         "sub/x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { mkfifo (folder.getChildFile ("sub").getFullPathName().toRawUTF8(), 0600); },
         "Could not save x.bin: $/sub is a FIFO, not a folder.",
         {"sub"}},
        {"a socket where a folder higher up should be",
         "sub/deeper/x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { mknod (folder.getChildFile ("sub").getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0); },
         "Could not save x.bin: $/sub is a socket, not a folder.",
         {"sub"}},
        {"a link to a device where the folder should be",
         "sub/x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder)
         {
             // The device beside the case's folder, which holds only what the case names.
             const auto device = folder.getSiblingFile (folder.getFileName() + ".device");
             makeDevice (device);
             symlink (device.getFullPathName().toRawUTF8(), folder.getChildFile ("sub").getFullPathName().toRawUTF8());
         },
         "Could not save x.bin: $/sub is a link to a device, not a folder.",
         {"sub"}},
        {"a folder where the file should be",
         "x.bin",
         0,
         1000,
         Obstacle::none,
         [] (const juce::File& folder) { folder.getChildFile ("x.bin/inside").create(); },
         "Could not save x.bin: $/x.bin is a folder, not a file, and it is left as it is.",
         {"x.bin", "x.bin/inside"}},
        {"a file larger than its reader takes",
         "x.bin",
         3000,
         1001,
         Obstacle::none,
         nullptr,
         "Could not save x.bin: the file would be larger than the 1000 bytes that can be read back.",
         {"x.bin"},
         1000},
        {"a file as large as its reader takes", "x.bin", 3000, 1000, Obstacle::none, nullptr, {}, {"x.bin"}, 1000},
        {"a name of 255 bytes", longestName, 3000, 1000, Obstacle::none, nullptr, {}, {longestName}},
        {"a name of 80 CJK letters", cjkName, 0, 1000, Obstacle::none, nullptr, {}, {cjkName}},
        {"a name longer than the file system takes",
         longestName + "x",
         0,
         1000,
         Obstacle::none,
         nullptr,
         "Could not save " + longestName + "x: the name is too long.",
         {}},
    };

    TempDataFolder data;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (juce::String (c.what).contains ("device") && !canMakeDevices())
        {
            std::cout << "  skipped \"" << c.what << "\": making a device takes root\n";
            continue;
        }
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases.data()));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto target = folder.getChildFile (c.target);
        const auto old = filled (c.oldSize, 'o');
        if (c.oldSize > 0)
        {
            // Not through JUCE, whose own temporary file would make the
            // longest names too long.
            std::ofstream (target.getFullPathName().toStdString(), std::ios::binary)
                .write (static_cast<const char*> (old.getData()), (std::streamsize) old.getSize());
            ASSERT_EQ (target.getSize(), (juce::int64) old.getSize());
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
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize(), {}, c.maxSize);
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

namespace
{
// How a child process ended and what it told through its pipe.
struct ChildRun
{
    bool finished = false; // false: it did not end within the limit and was killed
    int status = 0;
    juce::StringArray told;

    juce::String howItEnded() const
    {
        if (!finished)
            return "it did not end in time";
        if (WIFSIGNALED (status))
            return "killed by signal " + juce::String (WTERMSIG (status)) + " (" + juce::String (strsignal (WTERMSIG (status))) +
                   ")";
        return "exited with " + juce::String (WEXITSTATUS (status));
    }
    bool exitedNormally() const { return finished && WIFEXITED (status) && WEXITSTATUS (status) == 0; }
};

// Runs body in a new process (a fork of this one, so only the calling thread
// goes on there) and returns the lines it wrote to the descriptor it is given.
// The child ends with _exit(0) after body, or as the system ends it.
ChildRun runInChild (const std::function<void (int out)>& body, int limitSeconds = 60)
{
    ChildRun run;
    int channel[2];
    if (pipe (channel) != 0)
        return run;
    const auto pid = fork();
    if (pid == 0)
    {
        close (channel[0]);
        body (channel[1]);
        _exit (0);
    }
    close (channel[1]);
    if (pid < 0)
    {
        close (channel[0]);
        return run;
    }
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (limitSeconds);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        pollfd readable {channel[0], POLLIN, 0};
        const auto ready = left > 0 ? poll (&readable, 1, (int) left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            kill (pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const auto got = read (channel[0], buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            run.finished = true;
            break;
        }
        text.append (buffer, (size_t) got);
    }
    close (channel[0]);
    waitpid (pid, &run.status, 0);
    // Every line ends with a newline, the last one too.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    run.told = juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return run;
}

// Writes a line to a child's pipe.
void tell (int out, const juce::String& line)
{
    const auto text = (line + "\n").toStdString();
    for (size_t done = 0; done < text.size();)
    {
        const auto written = ::write (out, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += (size_t) written;
    }
}

volatile sig_atomic_t fileSizeSignalsHandled = 0;
void countFileSizeSignal (int) { fileSizeSignalsHandled = fileSizeSignalsHandled + 1; }

// The pending SIGXFSZ of a thread that blocks it, taken in the order the
// system hands them out: "queued <value>" for one sent with a value, "sent"
// for any other. Empty when none is pending.
juce::String takePendingFileSizeSignals()
{
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, SIGXFSZ);
    juce::StringArray taken;
    const timespec noWait {0, 0};
    siginfo_t info {};
    while (taken.size() < 4 && sigtimedwait (&only, &info, &noWait) == SIGXFSZ)
        taken.add (info.si_code == SI_QUEUE ? "queued " + juce::String (info.si_value.sival_int) : juce::String ("sent"));
    return taken.joinIntoString (", ");
}
} // namespace

// A save past the user's file-size limit fails as on a full disk and ends no
// process, whatever the program around it does with SIGXFSZ: the limit is a
// real one, set in a child process whose thread meets the signal as each case
// says. After the save the thread's signal mask and the signal's handling are
// as they were, the signal the write raised is neither pending nor was
// delivered, and a SIGXFSZ that someone else sent before stays pending.
TEST (FileReplacement, ASavePastTheFileSizeLimitEndsNoProcess)
{
    enum class Handling
    {
        byDefault,
        ignored,
        handled,
        blocked,
    };
    enum class SentBefore
    {
        none,
        toTheProcess,
        toTheThread
    };
    struct Case
    {
        const char* what;
        Handling handling;
        SentBefore sentBefore;
        const char* pendingAfter; // as takePendingFileSizeSignals tells them
    };
    const Case cases[] {
        {"the default action (ending the process)", Handling::byDefault, SentBefore::none, ""},
        {"ignored", Handling::ignored, SentBefore::none, ""},
        {"a handler of the program's own", Handling::handled, SentBefore::none, ""},
        {"blocked by the thread", Handling::blocked, SentBefore::none, ""},
        {"blocked, one sent to the process before", Handling::blocked, SentBefore::toTheProcess, "queued 42"},
        {"blocked, one sent to the thread before", Handling::blocked, SentBefore::toTheThread, "queued 43"},
    };

    TempDataFolder data;
    const auto old = filled (3000, 'o');
    const auto bytes = filled (10000, 'n');
    constexpr rlim_t limit = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto target = folder.getChildFile ("x.bin");
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));

        const auto run = runInChild (
            [&] (int out)
            {
                struct sigaction handling
                {
                };
                handling.sa_handler = c.handling == Handling::ignored   ? SIG_IGN
                                      : c.handling == Handling::handled ? countFileSizeSignal
                                                                        : SIG_DFL;
                sigaction (SIGXFSZ, &handling, nullptr);
                sigset_t mask;
                pthread_sigmask (SIG_SETMASK, nullptr, &mask);
                if (c.handling == Handling::blocked)
                    sigaddset (&mask, SIGXFSZ);
                else
                    sigdelset (&mask, SIGXFSZ);
                pthread_sigmask (SIG_SETMASK, &mask, nullptr);
                if (c.sentBefore == SentBefore::toTheProcess)
                    sigqueue (getpid(), SIGXFSZ, sigval {42});
                else if (c.sentBefore == SentBefore::toTheThread)
                    pthread_sigqueue (pthread_self(), SIGXFSZ, sigval {43});

                struct sigaction handlingBefore
                {
                }, handlingAfter {};
                sigset_t maskBefore, maskAfter;
                sigaction (SIGXFSZ, nullptr, &handlingBefore);
                pthread_sigmask (SIG_SETMASK, nullptr, &maskBefore);
                struct rlimit fileSize
                {
                };
                getrlimit (RLIMIT_FSIZE, &fileSize);
                fileSize.rlim_cur = limit;
                if (setrlimit (RLIMIT_FSIZE, &fileSize) != 0)
                    return tell (out, "the limit could not be set");

                const auto result = FileReplacement::write (target, bytes.getData(), bytes.getSize());

                sigaction (SIGXFSZ, nullptr, &handlingAfter);
                pthread_sigmask (SIG_SETMASK, nullptr, &maskAfter);
                bool maskKept = true;
                for (int signal = 1; signal < NSIG; ++signal)
                    maskKept = maskKept && sigismember (&maskBefore, signal) == sigismember (&maskAfter, signal);
                tell (out, result.getErrorMessage());
                tell (out, maskKept ? "mask kept" : "mask changed");
                tell (out,
                      handlingAfter.sa_handler == handlingBefore.sa_handler && handlingAfter.sa_flags == handlingBefore.sa_flags
                          ? "handling kept"
                          : "handling changed");
                tell (out, "handled " + juce::String ((int) fileSizeSignalsHandled));
                // Taken with the signal blocked: pending on an unblocked
                // thread it would have been delivered already (and counted,
                // or the process ended).
                sigset_t only;
                sigemptyset (&only);
                sigaddset (&only, SIGXFSZ);
                pthread_sigmask (SIG_BLOCK, &only, nullptr);
                tell (out, "pending: " + takePendingFileSizeSignals());
            });

        EXPECT_TRUE (run.exitedNormally()) << run.howItEnded();
        const juce::StringArray told {"Could not save x.bin: the file would be larger than the system allows.", "mask kept",
                                      "handling kept", "handled 0", "pending: " + juce::String (c.pendingAfter)};
        if (run.exitedNormally())
        {
            EXPECT_EQ (run.told.joinIntoString ("\n"), told.joinIntoString ("\n"));
        }
        EXPECT_EQ (contents (target), old);
        // No temporary file stays behind.
        EXPECT_EQ (entriesUnder (folder), juce::StringArray {"x.bin"});
    }
}

namespace
{
// Every entry under folder as "path" for a file or folder and "path -> text"
// for a link, links to folders not followed.
std::set<std::string> treeOf (const juce::File& folder)
{
    namespace fs = std::filesystem;
    const fs::path root (folder.getFullPathName().toStdString());
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator (root))
    {
        auto name = entry.path().lexically_relative (root).string();
        if (entry.is_symlink())
            name += " -> " + fs::read_symlink (entry.path()).string();
        entries.insert (name);
    }
    return entries;
}
} // namespace

TEST (FileReplacement, ALinkIsWrittenWhereItLeadsAndStaysALink)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files; // made with the old bytes, relative to the case's folder
        std::vector<std::pair<const char*, const char*>> links; // path, text ("$" stands for the case's folder)
        const char* written; // the path written to
        const char* lands; // the file that then holds the new bytes; null: the write fails
        const char* failure = nullptr; // "$" stands for the case's folder
        const char* readOnlyFolder = nullptr;
    };
    const std::vector<Case> cases {
        {"a link to a file beside it, by its full path", {"real.bin"}, {{"x.bin", "$/real.bin"}}, "x.bin", "real.bin"},
        {"a relative link", {"real.bin"}, {{"x.bin", "real.bin"}}, "x.bin", "real.bin"},
        {"a relative link into another folder",
         {"other/real.bin", "sub/keep"},
         {{"sub/x.bin", "../other/real.bin"}},
         "sub/x.bin",
         "other/real.bin"},
        {"a chain of links",
         {"c/real.bin", "b/keep"},
         {{"x.bin", "b/y.bin"}, {"b/y.bin", "$/c/z.bin"}, {"c/z.bin", "real.bin"}},
         "x.bin",
         "c/real.bin"},
        {"a link through a linked folder",
         {"folder/real.bin"},
         {{"x.bin", "alias/real.bin"}, {"alias", "folder"}},
         "x.bin",
         "folder/real.bin"},
        {"a link in a folder that cannot be written, to one that can",
         {"free/real.bin", "locked/keep"},
         {{"locked/x.bin", "$/free/real.bin"}},
         "locked/x.bin",
         "free/real.bin",
         nullptr,
         "locked"},
        {"a link to nothing",
         {},
         {{"x.bin", "missing.bin"}},
         "x.bin",
         nullptr,
         "Could not save x.bin: it is a link to $/missing.bin, which does not exist."},
        {"a chain that ends in nothing",
         {"real.bin"},
         {{"x.bin", "y.bin"}, {"y.bin", "$/gone/missing.bin"}},
         "x.bin",
         nullptr,
         "Could not save x.bin: it is a link to $/gone/missing.bin, which does not exist."},
        {"links that loop",
         {},
         {{"x.bin", "y.bin"}, {"y.bin", "x.bin"}},
         "x.bin",
         nullptr,
         "Could not save x.bin: it is a link that leads back to itself."},
        {"a link to a folder",
         {"folder/inside"},
         {{"x.bin", "folder"}},
         "x.bin",
         nullptr,
         "Could not save x.bin: $/x.bin is a link to a folder, not a file, and it is left as it is."},
    };

    TempDataFolder data;
    const auto old = filled (300, 'o');
    const auto bytes = filled (2000, 'n');
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases.data()));
        const auto inFolder = [&] (const char* text) { return juce::String (text).replace ("$", folder.getFullPathName()); };
        for (const auto* file : c.files)
        {
            ASSERT_TRUE (folder.getChildFile (file).getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (folder.getChildFile (file).replaceWithData (old.getData(), old.getSize()));
        }
        for (const auto& [path, text] : c.links)
        {
            ASSERT_TRUE (folder.getChildFile (path).getParentDirectory().createDirectory().wasOk());
            ASSERT_EQ (symlink (inFolder (text).toRawUTF8(), folder.getChildFile (path).getFullPathName().toRawUTF8()), 0);
        }
        const auto before = treeOf (folder);

        juce::Result result = juce::Result::ok();
        const auto target = folder.getChildFile (c.written);
        if (c.readOnlyFolder != nullptr)
        {
            const auto locked = folder.getChildFile (c.readOnlyFolder).getFullPathName();
            ASSERT_EQ (chmod (locked.toRawUTF8(), 0555), 0);
            {
                const ScopedPermissionChecks asAUser;
                ASSERT_TRUE (asAUser.isApplied());
                result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
            }
            chmod (locked.toRawUTF8(), 0755);
        }
        else
        {
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        }

        if (c.lands != nullptr)
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (contents (folder.getChildFile (c.lands)), bytes);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), inFolder (c.failure));
            for (const auto* file : c.files)
                EXPECT_EQ (contents (folder.getChildFile (file)), old) << file;
        }
        // The links are the same links, no file was added or removed and no
        // temporary file stays behind in any folder.
        EXPECT_EQ (treeOf (folder), before);
    }
}

// A FIFO, a socket or a device at the target, or where a link there leads,
// belongs to whoever made it: no save replaces it, the failure says what it
// is, and the entry and its links stay as they are.
TEST (FileReplacement, WhatIsNoFileIsNeverReplaced)
{
    const auto fifo = [] (const juce::File& at) { return mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; };
    const auto socket = [] (const juce::File& at) { return mknod (at.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0) == 0; };
    const auto link = [] (const char* text, const juce::File& at)
    { return symlink (text, at.getFullPathName().toRawUTF8()) == 0; };
    struct Case
    {
        const char* what;
        // Makes what is at "x.pxpat" in the folder.
        std::function<bool (const juce::File& folder)> make;
        const char* kind;
    };
    const Case cases[] {
        {"a FIFO", [&] (const juce::File& f) { return fifo (f.getChildFile ("x.pxpat")); }, "a FIFO"},
        {"a socket", [&] (const juce::File& f) { return socket (f.getChildFile ("x.pxpat")); }, "a socket"},
        {"a link to a FIFO",
         [&] (const juce::File& f) { return fifo (f.getChildFile ("fifo")) && link ("fifo", f.getChildFile ("x.pxpat")); },
         "a link to a FIFO"},
        {"a chain of links to a socket",
         [&] (const juce::File& f) {
             return socket (f.getChildFile ("sock")) && link ("sock", f.getChildFile ("y")) &&
                    link ("y", f.getChildFile ("x.pxpat"));
         },
         "a link to a socket"},
        // A device of the test's own (the null device's numbers), never the
        // system's: a writer that failed this case would replace it.
        {"a link to a device",
         [&] (const juce::File& f)
         {
             return mknod (f.getChildFile ("null").getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0 &&
                    link ("null", f.getChildFile ("x.pxpat"));
         },
         "a link to a device"},
    };

    TempDataFolder data;
    const auto bytes = filled (100, 'n');
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        if (!c.make (folder))
        {
            // Making a device needs root (or the power to make devices).
            ASSERT_EQ (juce::String (c.kind), "a link to a device");
            std::cout << "  skipped \"" << c.what << "\": no device can be made here\n";
            continue;
        }
        const auto target = folder.getChildFile ("x.pxpat");
        const auto before = treeOf (folder);
        struct stat entry
        {
        }, after {};
        ASSERT_EQ (lstat (target.getFullPathName().toRawUTF8(), &entry), 0);

        const auto result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        EXPECT_EQ (result.getErrorMessage(), "Could not save x.pxpat: " + target.getFullPathName() + " is " + c.kind +
                                                 ", not a file, and it is left as it is.");
        ASSERT_EQ (lstat (target.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, entry.st_ino);
        EXPECT_EQ (after.st_mode, entry.st_mode);
        EXPECT_EQ (treeOf (folder), before);
    }
}

namespace
{
// A mode as it is written by hand: "0664".
std::string octal (mode_t mode)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%04o", (unsigned) mode);
    return text;
}

// Sets the process's umask while it lives.
struct ScopedUmask
{
    explicit ScopedUmask (mode_t mask) : previous (umask (mask)) {}
    ~ScopedUmask() { umask (previous); }
    mode_t previous;
};

// A group the user may give a file besides their own: any group as root,
// otherwise another group the user is in; none when there is no such group.
std::optional<gid_t> anotherGroupOfTheUser()
{
    if (geteuid() == 0)
        return (gid_t) 4242;
    std::vector<gid_t> groups ((size_t) std::max (getgroups (0, nullptr), 0));
    groups.resize ((size_t) std::max (getgroups ((int) groups.size(), groups.data()), 0));
    for (const auto group : groups)
        if (group != getegid())
            return group;
    return std::nullopt;
}
} // namespace

// A file written over an existing one keeps who may read and write it: the
// old file's permission bits, and its group where the user may give it (a
// folder a band shares stays writable for the band). Where the group cannot be
// given, the file gets no group bits (the user's own group had no access
// before), the owner's and the others' as they were; a new file gets the
// default the umask leaves.
TEST (FileReplacement, AReplacedFileKeepsItsPermissionsAndGroup)
{
    const ScopedUmask mask (022);
    const auto ownGroup = getegid();
    const auto otherGroup = anotherGroupOfTheUser();
    // A group the user is not in, for root without its power over owners.
    const gid_t foreignGroup = 4343;
    enum class Group
    {
        own,
        other,
        foreign
    };
    struct Case
    {
        const char* what;
        int oldMode; // -1: no old file
        Group oldGroup;
        bool throughLink;
        int mode;
        Group group;
    };
    const Case cases[] {
        {"a new file", -1, Group::own, false, 0644, Group::own},
        {"a file its group may write", 0664, Group::own, false, 0664, Group::own},
        {"a file only its owner may read", 0600, Group::own, false, 0600, Group::own},
        {"a file anyone may write", 0666, Group::own, false, 0666, Group::own},
        {"a file with set-user-ID and set-group-ID", 06775, Group::own, false, 0775, Group::own},
        {"a file reached through a link", 0664, Group::own, true, 0664, Group::own},
        {"a file of another group of the user's", 0664, Group::other, false, 0664, Group::other},
        {"a file of another group, through a link", 0660, Group::other, true, 0660, Group::other},
        {"a file of a group the user is not in", 0660, Group::foreign, false, 0600, Group::own},
        {"a file of a group the user is not in, others may read", 0664, Group::foreign, false, 0604, Group::own},
    };

    TempDataFolder data;
    const auto bytes = filled (100, 'n');
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if ((c.oldGroup == Group::other && !otherGroup.has_value()) || (c.oldGroup == Group::foreign && geteuid() != 0))
        {
            std::cout << "  skipped \"" << c.what << "\": no such group can be given here\n";
            continue;
        }
        const auto gidOf = [&] (Group g) { return g == Group::own ? ownGroup : g == Group::other ? *otherGroup : foreignGroup; };
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto real = folder.getChildFile (c.throughLink ? "shared/x.pxpat" : "x.pxpat");
        const auto target = folder.getChildFile ("x.pxpat");
        ASSERT_TRUE (real.getParentDirectory().createDirectory().wasOk());
        if (c.throughLink)
        {
            ASSERT_EQ (symlink ("shared/x.pxpat", target.getFullPathName().toRawUTF8()), 0);
        }
        if (c.oldMode >= 0)
        {
            ASSERT_TRUE (real.replaceWithText ("old"));
            ASSERT_EQ (chown (real.getFullPathName().toRawUTF8(), (uid_t) -1, gidOf (c.oldGroup)), 0);
            ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), (mode_t) c.oldMode), 0);
        }

        juce::Result result = juce::Result::ok();
        if (c.oldGroup == Group::foreign)
        {
            const ScopedPermissionChecks asAUser;
            ASSERT_TRUE (asAUser.isApplied());
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        }
        else
        {
            result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        }
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (contents (real), bytes);
        EXPECT_EQ (target.isSymbolicLink(), c.throughLink);

        struct stat info
        {
        };
        ASSERT_EQ (lstat (real.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (octal (info.st_mode & 07777), octal ((mode_t) c.mode));
        EXPECT_EQ (info.st_gid, gidOf (c.group));
    }
}

// A file its user made read-only (by its owner's bits, for root too) is not
// replaced: the save fails saying so, and the file keeps its bytes and mode,
// also behind a link, where the failure says that the name is a link and
// names the file it leads to.
TEST (FileReplacement, AReadOnlyFileIsLeftAsItIs)
{
    TempDataFolder data;
    const auto bytes = filled (100, 'n');
    for (const bool throughLink : {false, true})
    {
        SCOPED_TRACE (throughLink ? "through a link" : "the file itself");
        const auto folder = data.folder.getChildFile (throughLink ? "linked" : "direct");
        ASSERT_TRUE (folder.getChildFile ("shared").createDirectory().wasOk());
        const auto real = folder.getChildFile (throughLink ? "shared/x.pxpat" : "x.pxpat");
        const auto target = folder.getChildFile ("x.pxpat");
        if (throughLink)
        {
            ASSERT_EQ (symlink ("shared/x.pxpat", target.getFullPathName().toRawUTF8()), 0);
        }
        ASSERT_TRUE (real.replaceWithText ("old"));
        ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0444), 0);

        const auto result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
        const juce::String realPath (std::filesystem::canonical (real.getFullPathName().toStdString()).string());
        EXPECT_EQ (result.getErrorMessage(),
                   throughLink
                       ? "Could not save x.pxpat: " + target.getFullPathName() + " is a link to " + realPath +
                             ", which is read-only, and it is left as it is."
                       : "Could not save x.pxpat: " + target.getFullPathName() + " is read-only, and it is left as it is.");
        EXPECT_EQ (real.loadFileAsString(), "old");
        EXPECT_EQ (target.isSymbolicLink(), throughLink);
        struct stat info
        {
        };
        ASSERT_EQ (lstat (real.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (octal (info.st_mode & 07777), octal (0444));
        chmod (real.getFullPathName().toRawUTF8(), 0644);
    }
}

// For a user who is not the file's owner, the file's group bits decide for a
// member of its group (by its own group or one it is in besides), the
// others' bits for anyone else: a save that the bits deny is refused and
// leaves the file as it was, one they allow replaces it. Each save runs in a
// child process that drops from root to another user and group; the file's
// group and others' bits always differ, so a save decided by the wrong ones
// fails the case.
TEST (FileReplacement, ANonOwnersSaveFollowsTheGroupOrTheOthersBits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "saving as another user and group takes root to become them";

    // Ids no one here uses: the user who saves, the file's group and the
    // saver's own group.
    constexpr uid_t saver = 54321;
    constexpr gid_t fileGroup = 54322, saversGroup = 54323;
    enum class Membership
    {
        ownGroup, // the saver's own group is the file's
        supplementary, // the file's group is one the saver is in besides
        none
    };
    struct Case
    {
        const char* what;
        Membership membership;
        mode_t mode;
        bool saved;
    };
    const Case cases[] {
        {"a member besides, the group may not write", Membership::supplementary, 0646, false},
        {"a member besides, the group may write", Membership::supplementary, 0664, true},
        {"a member by its own group, the group may not write", Membership::ownGroup, 0646, false},
        {"a member by its own group, the group may write", Membership::ownGroup, 0664, true},
        {"no member, the others may not write", Membership::none, 0664, false},
        {"no member, the others may write", Membership::none, 0646, true},
    };

    TempDataFolder data;
    ASSERT_EQ (chmod (data.folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto old = filled (300, 'o');
    const auto bytes = filled (2000, 'n');
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A folder anyone may write, holding root's file.
        const auto folder = data.folder.getChildFile ("case-" + juce::String (&c - cases));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
        const auto target = folder.getChildFile ("x.pxpat");
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        ASSERT_EQ (chown (target.getFullPathName().toRawUTF8(), 0, fileGroup), 0);
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

        const auto run = runInChild (
            [&] (int out)
            {
                const gid_t besides[] = {fileGroup};
                const auto ownGroup = c.membership == Membership::ownGroup ? fileGroup : saversGroup;
                if (setgroups (c.membership == Membership::supplementary ? 1 : 0, besides) != 0 || setgid (ownGroup) != 0 ||
                    setuid (saver) != 0 || geteuid() != saver || getegid() != ownGroup)
                    return tell (out, "could not become the saver");
                const auto result = FileReplacement::write (target, bytes.getData(), bytes.getSize());
                tell (out, result.wasOk() ? juce::String ("saved") : result.getErrorMessage());
            });

        ASSERT_TRUE (run.exitedNormally()) << run.howItEnded();
        struct stat info
        {
        };
        ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &info), 0);
        if (c.saved)
        {
            EXPECT_EQ (run.told.joinIntoString ("\n"), "saved");
            EXPECT_EQ (contents (target), bytes);
            EXPECT_EQ (info.st_uid, saver);
        }
        else
        {
            EXPECT_EQ (run.told.joinIntoString ("\n"),
                       "Could not save x.pxpat: " + target.getFullPathName() + " is read-only, and it is left as it is.");
            EXPECT_EQ (contents (target), old);
            EXPECT_EQ (info.st_uid, (uid_t) 0);
            EXPECT_EQ (info.st_gid, fileGroup);
            EXPECT_EQ (octal (info.st_mode & 07777), octal (c.mode));
        }
        // No temporary file stays behind.
        EXPECT_EQ (entriesUnder (folder), juce::StringArray {"x.pxpat"});
    }
}

namespace
{
// A process that holds a temporary file of the writer's form, locked as a
// writer holds it, until it is killed or let go.
class OtherWriter
{
public:
    explicit OtherWriter (const juce::File& temporary)
    {
        int ready[2], release[2];
        if (pipe (ready) != 0 || pipe (release) != 0)
            return;
        const auto path = temporary.getFullPathName().toStdString();
        pid = fork();
        if (pid == 0)
        {
            // Only calls that are safe after a fork.
            const auto fd = open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            char c = 'x';
            if (fd < 0 || ::write (fd, "partial", 7) != 7 || flock (fd, LOCK_EX) != 0 || ::write (ready[1], &c, 1) != 1)
                _exit (1);
            close (release[1]);
            while (read (release[0], &c, 1) > 0)
            {
            }
            _exit (0);
        }
        close (ready[1]);
        close (release[0]);
        releaseFd = release[1];
        char c = 0;
        started = pid > 0 && read (ready[0], &c, 1) == 1;
        close (ready[0]);
    }

    ~OtherWriter() { end(); }

    bool isRunning() const noexcept { return started; }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    // Lets the process end by itself, as a writer that is done.
    void end()
    {
        if (releaseFd >= 0)
            close (releaseFd);
        releaseFd = -1;
        if (pid > 0)
            waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int releaseFd = -1;
    bool started = false;
};
} // namespace

TEST (FileReplacement, RemovesOnlyTheTemporaryFilesOfWritersThatAreGone)
{
    TempDataFolder data;
    const auto folder = data.folder.getChildFile ("presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    OtherWriter killed (folder.getChildFile (".plexion-00000000000000aa-1.tmp"));
    OtherWriter alive (folder.getChildFile (".plexion-00000000000000bb-2f.tmp"));
    ASSERT_TRUE (killed.isRunning());
    ASSERT_TRUE (alive.isRunning());
    killed.kill();

    // Entries that are not a temporary file of a writer: each is kept.
    folder.getChildFile ("victim.bin").replaceWithText ("kept");
    const std::vector<std::pair<const char*, std::function<bool (const juce::File&)>>> strangers {
        {".plexion-00000000000000cc-1.tmp", [] (const juce::File& f) { return f.createDirectory().wasOk(); }},
        {".plexion-00000000000000dd-1.tmp",
         [&] (const juce::File& f) {
             return symlink (folder.getChildFile ("victim.bin").getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) ==
                    0;
         }},
        {".plexion-00000000000000ee-1.tmp",
         [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0666) == 0; }},
        {".x.bin.1a2b3c-1.tmp", [] (const juce::File& f) { return f.replaceWithText ("a"); }},
        {".plexion-00000000000000AA-1.tmp", [] (const juce::File& f) { return f.replaceWithText ("a"); }},
        {".plexion-00000000000000a-1.tmp", [] (const juce::File& f) { return f.replaceWithText ("a"); }},
        {".plexion-00000000000000aa-1.tmp.bak", [] (const juce::File& f) { return f.replaceWithText ("a"); }},
        {"plexion-00000000000000aa-1.tmp", [] (const juce::File& f) { return f.replaceWithText ("a"); }},
    };
    for (const auto& [name, make] : strangers)
        ASSERT_TRUE (make (folder.getChildFile (name))) << name;

    auto expected = treeOf (folder);
    ASSERT_EQ (expected.erase (".plexion-00000000000000aa-1.tmp"), 1u);
    expected.insert ("x.bin");

    const auto bytes = filled (100, 'n');
    const auto result = FileReplacement::write (folder.getChildFile ("x.bin"), bytes.getData(), bytes.getSize());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (treeOf (folder), expected);
    EXPECT_EQ (folder.getChildFile ("victim.bin").loadFileAsString(), "kept");

    // Once its writer is gone, the other one goes at the next write.
    alive.end();
    ASSERT_TRUE (FileReplacement::write (folder.getChildFile ("x.bin"), bytes.getData(), bytes.getSize()).wasOk());
    ASSERT_EQ (expected.erase (".plexion-00000000000000bb-2f.tmp"), 1u);
    EXPECT_EQ (treeOf (folder), expected);
}
