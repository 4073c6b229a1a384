// Patch-preset lists and the host's programs (the factory presets).

#include "engine/PlexionAudioProcessor.h"
#include "units/UnitFactory.h"

#include <cstring>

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
    // Scanned and built off to the side, then published whole: a reader keeps
    // the lists it took, whatever another thread publishes meanwhile.
    auto lists = std::make_shared<PresetLists>();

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

    lists->factory = makeEntries (factoryFiles, false);
    lists->user = makeEntries (userFiles, true);

    if (lists->factory.empty())
        lists->factory.push_back ({"init", juce::File(), false, 0});

    std::shared_ptr<const PresetLists> previous = std::move (lists);
    {
        const juce::SpinLock::ScopedLockType sl (presetListLock);
        std::swap (presetLists, previous);
        numPrograms.store ((int) presetLists->factory.size());
    }
    // The replaced lists are freed here, or by their last reader.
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
    // The entry is copied out of the lists this call took.
    const auto lists = getPresetLists();
    const auto* selected = selectEntry (index, *lists);
    if (selected == nullptr)
        return;
    const PresetEntry entry = *selected;
    if (entry.file == juce::File() || !entry.file.existsAsFile())
        return;

    juce::MemoryBlock data;
    if (!entry.file.loadFileAsData (data))
        return;

    setStateInformation (data.getData(), (int) data.getSize());
    currentProgram = index;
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
// Patch presets and host states are far smaller (a full board of the widest
// trees is under 200 KB).
constexpr int maxStateSize = 4 * 1024 * 1024;
// "Plexion" > "nodes" > unit > "params" > parameter nests five deep.
constexpr int maxXmlDepth = 8;
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// The deepest element nesting of XML text, counted without parsing, so that
// a crafted document never reaches JUCE's recursive parser. Stops counting
// once the limit is passed; quoted attribute values, comments, CDATA and
// declarations are skipped.
bool xmlNestingWithin (const char* text, size_t length, int limit)
{
    int depth = 0;
    const auto skipPast = [&] (size_t& i, const char* terminator)
    {
        const auto n = std::strlen (terminator);
        while (i + n <= length && std::memcmp (text + i, terminator, n) != 0)
            ++i;
        i += n;
    };

    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '<')
            continue;
        if (i + 1 >= length)
            break;
        const char next = text[i + 1];
        if (next == '!' && i + 3 < length && text[i + 2] == '-' && text[i + 3] == '-')
            skipPast (i, "-->");
        else if (next == '!' && i + 8 < length && std::memcmp (text + i, "<![CDATA[", 9) == 0)
            skipPast (i, "]]>");
        else if (next == '?' || next == '!')
            skipPast (i, ">");
        else if (next == '/')
        {
            --depth;
            skipPast (i, ">");
        }
        else
        {
            if (++depth > limit)
                return false;
            char quote = 0;
            for (++i; i < length; ++i)
            {
                const char c = text[i];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    if (text[i - 1] == '/')
                        --depth;
                    break;
                }
            }
        }
        if (i >= length)
            break;
    }
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> PlexionAudioProcessor::parseStateBytes (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 8 || sizeInBytes > maxStateSize)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return nullptr;
    const auto textLength = juce::jlimit (0, sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    if (!xmlNestingWithin (bytes + 8, (size_t) textLength, maxXmlDepth))
        return nullptr;
    return getXmlFromBinary (data, sizeInBytes);
}

juce::Result PlexionAudioProcessor::checkPatchPreset (const void* data, int sizeInBytes)
{
    const auto fail = juce::Result::fail ("This file is not a patch preset.");
    const auto xml = parseStateBytes (data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName ("Plexion"))
        return fail;
    const auto* nodesXml = xml->getChildByName (StateKeys::nodes);
    if (nodesXml == nullptr)
        return fail;
    for (const auto* unit : nodesXml->getChildIterator())
    {
        if (getUnitTypeIndex (unit->getTagName()) < 0)
            return juce::Result::fail ("This preset holds a module this version does not know.");
        const auto slotText = unit->getStringAttribute (StateKeys::nodeSlot).trim();
        if (!slotText.containsOnly ("0123456789") || slotText.isEmpty() ||
            !juce::isPositiveAndBelow (slotText.getIntValue(), numSlots))
            return fail;
    }
    return juce::Result::ok();
}

juce::Result PlexionAudioProcessor::loadPatchPreset (const juce::File& file, bool asProgram)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || file.getSize() > maxStateSize || !file.loadFileAsData (data))
        return juce::Result::fail ("Could not read the preset.");

    auto check = checkPatchPreset (data.getData(), (int) data.getSize());
    if (check.failed())
        return check;

    setStateInformation (data.getData(), (int) data.getSize());
    if (asProgram)
    {
        const auto lists = getPresetLists();
        for (const auto* list : {&lists->factory, &lists->user})
            for (const auto& entry : *list)
                if (entry.file == file)
                    currentProgram = entry.index;
    }
    return juce::Result::ok();
}
