// Host state: the parameter values and the board as JUCE binary XML. The same
// bytes are a ".pxpat" patch preset.

#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "units/UnitFactory.h"

using namespace StateKeys;

void PlexionAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter state has a lock of its own: it is copied before the
    // callback lock is taken, and again under it only when a restore swapped
    // a board in meanwhile. Under the lock each unit's tree is copied (with
    // the values stored by parameter changes); the document is built and
    // written after it. No unit tree is ever given another parent.
    juce::ValueTree parameters;
    std::array<juce::ValueTree, numSlots> units;
    const auto installsBefore = installs.load();
    parameters = parameterState.copyState();
    {
        const BoardLock lock (*this);
        // A restore under way shows the state it replaces until its board is
        // in; nobody changes that copy.
        if (savedParameters.isValid())
            parameters = savedParameters;
        else if (installs.load() != installsBefore)
            parameters = parameterState.copyState();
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
    // as it was, and no audio block waits for the parsing.
    StateReader::Board board;
    if (StateReader::read (data, sizeInBytes, board).failed())
        return false;
    installBoard (std::move (board.parameters));
    return true;
}
