// Host state: the parameter values and the board as JUCE binary XML. The same
// bytes are a ".pxpat" patch preset.

#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "units/UnitFactory.h"

using namespace StateKeys;

void PlexionAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A save comes after every board change asked before it: a program
    // change not loaded yet is loaded first, and no change is under way while
    // the parameter state and the units' trees are copied, so the copy is one
    // whole board. Each unit's tree is copied under the callback lock (with
    // the values stored by parameter changes); the document is built and
    // written after both locks. No unit tree is ever given another parent.
    juce::ValueTree parameters;
    std::array<juce::ValueTree, numSlots> units;
    {
        const juce::ScopedLock changing (boardChangeLock);
        finishProgramChanges();
        parameters = parameterState.copyState();
        writeParameterValues (parameters);
        const BoardLock lock (*this);
        for (size_t i = 0; i < nodeSlots.size(); ++i)
            if (!nodeSlots[i]->isPlaceholder())
                units[i] = nodeSlots[i]->getStateForSaving().createCopy();
    }

    auto xml = parameters.createXml();
    if (xml == nullptr)
        return;
    auto* nodesXml = xml->getChildByName (nodes);
    if (nodesXml == nullptr)
        nodesXml = xml->createNewChildElement (nodes);
    nodesXml->deleteAllChildElements();
    for (const auto& tree : units)
        if (tree.isValid())
            if (auto unitXml = tree.createXml())
                nodesXml->addChildElement (unitXml.release());

    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void PlexionAudioProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool PlexionAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // Read and checked before anything else: a refused state leaves the board
    // (and any program change asked before) as it was, and no audio block
    // waits for the parsing.
    StateReader::Board board;
    if (StateReader::read (data, sizeInBytes, board).failed())
        return false;

    // A program asked for before this restore and not taken yet never loads:
    // the restore is the later request (a host that selects a program when it
    // makes the plug-in and then restores its project must get the project).
    if (const auto dropped = programLoader.drop())
        withdrawProgramRequest (*dropped);

    {
        const juce::ScopedLock changing (boardChangeLock);
        installBoard (std::move (board.parameters));
    }
    // A host restoring on its message thread hears of the values before the
    // call returns, as from JUCE's own restore (its VST3 wrapper passes on
    // none of them during a restore), but after both locks.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendHostNotices();
    return true;
}
