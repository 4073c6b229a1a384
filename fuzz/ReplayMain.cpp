// Runs a harness over saved inputs without libFuzzer: the seed corpus and the
// inputs that once crashed, as an ordinary test. Usage:
//   plexion_fuzz_replay <harness> <file or folder>...
//   plexion_fuzz_replay --make-seeds <corpus folder>   (writes the seed corpora)

#include "FuzzHarnesses.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--make-seeds") == 0)
        return fuzz::makeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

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
