// Patch-preset lists and the host's programs (the factory presets).

#include "engine/BoundedFile.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"

namespace
{
constexpr int firstUserProgram = 1000;

// Every ".pxpat" file in the folder and its subfolders, in scan order. The
// extension matches in any letter case, as on the file systems presets come
// from.
FolderWalk::Result findPresetFiles (const juce::File& folder) { return FolderWalk::walk (folder, ".pxpat", true); }

std::vector<PresetEntry> makeEntries (const juce::Array<juce::File>& files, bool isUser)
{
    std::vector<PresetEntry> entries;
    int position = 0;
    for (const auto& file : files)
        entries.push_back ({file.getFileNameWithoutExtension(), file, isUser, (isUser ? firstUserProgram : 0) + position++});
    return entries;
}
} // namespace

void PlexionAudioProcessor::refreshPresetList()
{
    // Scanned and built off to the side, then published whole: a reader keeps
    // the lists it took, whatever another thread publishes meanwhile.
    auto lists = std::make_shared<PresetLists>();
    // A save from now on is news to the next update, even during this scan.
    presetListStale = false;

    lists->presets = presetsFolder();
    auto userWalk = findPresetFiles (lists->presets.getChildFile ("User"));
    auto factoryWalk = findPresetFiles (lists->presets.getChildFile ("Factory"));
    auto& factoryFiles = factoryWalk.files;

    // Case-insensitive path order on every platform.
    std::stable_sort (factoryFiles.begin(), factoryFiles.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    const auto init = std::find_if (factoryFiles.begin(), factoryFiles.end(),
                                    [] (const juce::File& f) { return f.getFileNameWithoutExtension() == "init"; });
    if (init != factoryFiles.end())
        std::rotate (factoryFiles.begin(), init, init + 1);

    lists->factory = makeEntries (factoryFiles, false);
    lists->user = makeEntries (userWalk.files, true);

    if (lists->factory.empty())
        lists->factory.push_back ({"init", juce::File(), false, 0});

    // The host hears nothing of what a walk left out: its lists are cut.
    for (const auto* walk : {&userWalk, &factoryWalk})
    {
        for (const auto& line : walk->describeGaps())
            lists->gaps.addIfNotAlreadyThere (line);
        lists->folders.insert (lists->folders.end(), walk->stamps.begin(), walk->stamps.end());
    }

    std::shared_ptr<const PresetLists> previous = std::move (lists);
    {
        const juce::SpinLock::ScopedLockType sl (presetListLock);
        std::swap (presetLists, previous);
        numPrograms.store ((int) presetLists->factory.size());
    }
    // The replaced lists are freed here, or by their last reader.
}

void PlexionAudioProcessor::updatePresetList()
{
    std::shared_ptr<const PresetLists> lists;
    {
        const juce::SpinLock::ScopedLockType sl (presetListLock);
        lists = presetLists;
    }
    if (lists == nullptr || presetListStale || lists->presets != presetsFolder() || !FolderWalk::isCurrent (lists->folders))
        refreshPresetList();
}

std::shared_ptr<const PresetLists> PlexionAudioProcessor::getPresetLists()
{
    {
        const juce::SpinLock::ScopedLockType sl (presetListLock);
        if (presetLists != nullptr)
            return presetLists;
    }
    // The first reader scans.
    refreshPresetList();
    const juce::SpinLock::ScopedLockType sl (presetListLock);
    return presetLists;
}

namespace
{
const PresetEntry* selectEntry (int index, const PresetLists& lists)
{
    if (index >= 0 && index < firstUserProgram && index < (int) lists.factory.size())
        return &lists.factory[(size_t) index];
    if (index >= firstUserProgram && index - firstUserProgram < (int) lists.user.size())
        return &lists.user[(size_t) (index - firstUserProgram)];
    return nullptr;
}
} // namespace

int PlexionAudioProcessor::getNumPrograms()
{
    // The count of the last scan: hosts ask often, also from the audio
    // thread, so only the very first call scans the folders.
    if (const int count = numPrograms.load(); count > 0)
        return count;
    return juce::jmax (1, (int) getPresetLists()->factory.size());
}

const juce::String PlexionAudioProcessor::getProgramName (int index)
{
    const auto lists = getPresetLists();
    const auto* entry = selectEntry (index, *lists);
    return entry != nullptr ? entry->name : juce::String ("init");
}

void PlexionAudioProcessor::setCurrentProgram (int index)
{
    // Every program change, from any thread, only posts the request (no file,
    // no parse, no allocation, no lock): the loader's thread installs the
    // board in its turn among the board changes, and a save waits for it. The
    // index is current at once; a host that saw another current program
    // would ask for this one again.
    if (index < 0)
        return;
    currentProgram = index;
    programLoader.start();
    programLoader.post (index);
}

void PlexionAudioProcessor::finishProgramChanges() { loadWaitingProgram (false); }

void PlexionAudioProcessor::loadWaitingProgram (bool givesWay)
{
    // On the loader's thread the scope's end also sends the values handed to
    // it (see handOver), a request or none.
    const BoardChange changing (*this);
    programLoader.loadRequest ([this, givesWay] (int index) { loadRequestedProgram (index, givesWay); });
}

void PlexionAudioProcessor::loadRequestedProgram (int index, bool givesWay)
{
    switch (loadProgram (index, givesWay))
    {
        case ProgramLoad::installed:
            loadedProgram = index;
            return;
        case ProgramLoad::gaveWay:
            // The newer request posted a wake-up of its own: the loader's
            // thread takes it next.
            return;
        case ProgramLoad::missing:
            withdrawProgramRequest (index);
            return;
    }
}

void PlexionAudioProcessor::withdrawProgramRequest (int index) noexcept
{
    // Unless a newer request named another program meanwhile.
    int requested = index;
    currentProgram.compare_exchange_strong (requested, loadedProgram.load());
}

PlexionAudioProcessor::ProgramLoad PlexionAudioProcessor::loadProgram (int index, bool givesWay)
{
    // The entry is copied out of the lists this call took.
    const auto lists = getPresetLists();
    const auto* selected = selectEntry (index, *lists);
    if (selected == nullptr)
        return ProgramLoad::missing;
    const PresetEntry entry = *selected;
    if (entry.file == juce::File() || !entry.file.existsAsFile())
        return ProgramLoad::missing;

    juce::MemoryBlock data;
    if (BoundedFile::read (entry.file, StateReader::maxStateSize, data) != BoundedFile::Status::read)
        return ProgramLoad::missing;
    // A file the reader refuses leaves the board as it was; the program is
    // the host's choice all the same.
    StateReader::Board board;
    if (!StateReader::read (data.getData(), (int) data.getSize(), board).wasOk())
        return ProgramLoad::installed;

    // The last program asked for is the one that stays: a board still being
    // built when another program is asked for would only be replaced, and
    // the newer one would wait for it. So it gives way, and the newer
    // program is heard after its own load alone. (A request for this same
    // program again changes nothing.) It gives way too when the loader
    // stops: the processor is going, and its destruction waits for this
    // thread.
    const auto anotherProgramAskedOrStopping = [this, index]
    {
        if (programLoader.isStopping())
            return true;
        const auto waiting = programLoader.waitingRequest();
        return waiting.has_value() && *waiting != index;
    };
    const bool installed =
        installBoard (std::move (board.parameters), givesWay ? std::function<bool()> (anotherProgramAskedOrStopping) : nullptr);
    return installed ? ProgramLoad::installed : ProgramLoad::gaveWay;
}

int PlexionAudioProcessor::getNumUserPresets() { return (int) getPresetLists()->user.size(); }

PresetEntry PlexionAudioProcessor::getUserPreset (int index)
{
    const auto lists = getPresetLists();
    if (juce::isPositiveAndBelow (index, (int) lists->user.size()))
        return lists->user[(size_t) index];
    return {};
}

namespace
{
// The refusal of a patch preset, or ok; board is filled either way.
juce::Result readPatchPreset (const void* data, int sizeInBytes, StateReader::Board& board)
{
    const auto read = StateReader::read (data, sizeInBytes, board);
    if (read.failed())
        return read;
    if (!board.hadNodes)
        return juce::Result::fail ("This file is not a patch preset.");
    if (board.numUnknownKinds > 0)
        return juce::Result::fail ("This preset holds a module this version does not know.");
    if (board.numBadSlots > 0)
        return juce::Result::fail ("This file is not a patch preset.");
    return juce::Result::ok();
}
} // namespace

juce::Result PlexionAudioProcessor::checkPatchPreset (const void* data, int sizeInBytes)
{
    StateReader::Board board;
    return readPatchPreset (data, sizeInBytes, board);
}

juce::Result PlexionAudioProcessor::loadPatchPreset (const juce::File& file, bool asProgram)
{
    juce::MemoryBlock data;
    if (BoundedFile::read (file, StateReader::maxStateSize, data) != BoundedFile::Status::read)
        return juce::Result::fail ("Could not read the preset.");

    StateReader::Board board;
    auto check = readPatchPreset (data.getData(), (int) data.getSize(), board);
    if (check.failed())
        return check;

    const BoardChange changing (*this);
    installBoard (std::move (board.parameters));
    if (asProgram)
    {
        const auto lists = getPresetLists();
        for (const auto* list : {&lists->factory, &lists->user})
            for (const auto& entry : *list)
                if (entry.file == file)
                    currentProgram = loadedProgram = entry.index;
    }
    return juce::Result::ok();
}
