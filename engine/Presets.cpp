// Patch-preset lists and the host's programs (the factory presets).

#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"

namespace
{
constexpr int firstUserProgram = 1000;

// Every ".pxpat" file in the folder and its subfolders, in scan order. The
// extension matches in any letter case, as on the file systems presets come
// from.
juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
    files.removeIf ([] (const juce::File& f) { return !f.hasFileExtension ("pxpat"); });
    return files;
}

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
    factoryPresets.clear();
    userPresets.clear();

    const auto userFiles = findPresetFiles (presetsFolder().getChildFile ("User"));
    auto factoryFiles = findPresetFiles (presetsFolder().getChildFile ("Factory"));

    // Case-insensitive path order on every platform.
    std::stable_sort (factoryFiles.begin(), factoryFiles.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    const auto init = std::find_if (factoryFiles.begin(), factoryFiles.end(),
                                    [] (const juce::File& f) { return f.getFileNameWithoutExtension() == "init"; });
    if (init != factoryFiles.end())
        std::rotate (factoryFiles.begin(), init, init + 1);

    factoryPresets = makeEntries (factoryFiles, false);
    userPresets = makeEntries (userFiles, true);

    if (factoryPresets.empty())
        factoryPresets.push_back ({"init", juce::File(), false, 0});
}

namespace
{
const PresetEntry* selectEntry (int index, const std::vector<PresetEntry>& factory, const std::vector<PresetEntry>& user)
{
    if (index >= 0 && index < firstUserProgram && index < (int) factory.size())
        return &factory[(size_t) index];
    if (index >= firstUserProgram && index - firstUserProgram < (int) user.size())
        return &user[(size_t) (index - firstUserProgram)];
    return nullptr;
}
} // namespace

int PlexionAudioProcessor::getNumPrograms()
{
    refreshPresetList();
    return juce::jmax (1, (int) factoryPresets.size());
}

const juce::String PlexionAudioProcessor::getProgramName (int index)
{
    const auto* entry = selectEntry (index, factoryPresets, userPresets);
    return entry != nullptr ? entry->name : juce::String ("init");
}

void PlexionAudioProcessor::setCurrentProgram (int index)
{
    // A copy: the lists may be rebuilt by a rescan on another thread while
    // the file is read and the state restored.
    const auto* selected = selectEntry (index, factoryPresets, userPresets);
    if (selected == nullptr)
        return;
    const PresetEntry entry = *selected;
    if (entry.file == juce::File() || !entry.file.existsAsFile())
        return;

    // A file the reader refuses leaves the board as it was. The program is
    // the host's choice all the same: a VST3 host that saw another current
    // program would ask for this one again with every block.
    juce::MemoryBlock data;
    if (entry.file.getSize() > StateReader::maxStateSize || !entry.file.loadFileAsData (data))
        return;
    restoreState (data.getData(), (int) data.getSize());
    currentProgram = index;
}

PresetEntry PlexionAudioProcessor::getUserPreset (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) userPresets.size()))
        return userPresets[(size_t) index];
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
    if (!file.existsAsFile() || file.getSize() > StateReader::maxStateSize || !file.loadFileAsData (data))
        return juce::Result::fail ("Could not read the preset.");

    StateReader::Board board;
    auto check = readPatchPreset (data.getData(), (int) data.getSize(), board);
    if (check.failed())
        return check;

    installBoard (std::move (board.parameters));
    if (asProgram)
        for (const auto* list : {&factoryPresets, &userPresets})
            for (const auto& entry : *list)
                if (entry.file == file)
                    currentProgram = entry.index;
    return juce::Result::ok();
}
