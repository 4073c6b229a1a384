// Runs a harness over saved inputs without libFuzzer: the seed corpus and the
// inputs that once crashed, as an ordinary test. Usage:
//   plexion_fuzz_replay <harness> <file or folder>...
//   plexion_fuzz_replay --make-seeds <corpus folder>   (writes the seed corpora)
//   plexion_fuzz_replay --check-seeds <corpus folder>  (fails unless the seed
//       writer gives exactly the files of the folder, byte for byte)

#include "FuzzHarnesses.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// The files under a folder, by their path relative to it.
std::map<juce::String, juce::File> filesUnder (const juce::File& folder)
{
    std::map<juce::String, juce::File> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        files.emplace (f.getRelativePathFrom (folder), f);
    return files;
}

// Writes the seeds into a fresh folder and compares them with the corpus: a
// file that differs, one the writer no longer writes and one it writes that
// the corpus lacks all mean the committed seeds are stale.
int checkSeeds (const juce::File& corpus)
{
    if (!corpus.isDirectory())
    {
        std::fprintf (stderr, "no corpus folder %s\n", corpus.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto written = juce::File::createTempFile ("plexion-seed-check");
    if (!written.createDirectory() || !fuzz::makeSeeds (written))
    {
        std::fprintf (stderr, "the seed writer failed\n");
        written.deleteRecursively();
        return 1;
    }
    const auto expected = filesUnder (written), committed = filesUnder (corpus);
    int stale = 0;
    for (const auto& [path, file] : expected)
    {
        const auto found = committed.find (path);
        if (found == committed.end())
            std::printf ("written but not in the corpus: %s\n", path.toRawUTF8());
        else if (!found->second.hasIdenticalContentTo (file))
            std::printf ("differs from what the writer gives: %s\n", path.toRawUTF8());
        else
            continue;
        ++stale;
    }
    for (const auto& [path, file] : committed)
        if (expected.count (path) == 0)
        {
            std::printf ("in the corpus but no longer written: %s\n", path.toRawUTF8());
            ++stale;
        }
    written.deleteRecursively();
    if (stale > 0)
        std::printf ("the corpus is stale (%d files); write the seeds again with --make-seeds\n", stale);
    else
        std::printf ("%d seeds match the corpus byte for byte\n", (int) expected.size());
    return stale == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--make-seeds") == 0)
        return fuzz::makeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;
    if (argc == 3 && std::strcmp (argv[1], "--check-seeds") == 0)
        return checkSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <harness> <file or folder>...\n", argv[0]);
        return 2;
    }

    fuzz::Harness harness = nullptr;
    for (const auto& h : fuzz::harnesses)
        if (std::strcmp (h.name, argv[1]) == 0)
            harness = h.run;
    if (harness == nullptr)
    {
        std::fprintf (stderr, "no harness named %s\n", argv[1]);
        return 2;
    }

    int count = 0;
    const auto replay = [&] (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (!file.loadFileAsData (data))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
        // A copy of exactly the file's size, so that AddressSanitizer sees
        // any read past the end.
        std::vector<std::uint8_t> bytes ((const std::uint8_t*) data.getData(),
                                         (const std::uint8_t*) data.getData() + data.getSize());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        harness (bytes.data(), bytes.size());
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        std::printf ("%8.1f ms  %s\n", elapsed, file.getFileName().toRawUTF8());
        ++count;
    };

    for (int i = 2; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        if (path.isDirectory())
        {
            auto files = path.findChildFiles (juce::File::findFiles, false);
            files.sort();
            for (const auto& f : files)
                replay (f);
        }
        else if (path.existsAsFile())
        {
            replay (path);
        }
    }
    std::printf ("%d inputs replayed through %s\n", count, argv[1]);
    return count > 0 ? 0 : 1;
}
