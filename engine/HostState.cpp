// Host state: the parameter values and the board as JUCE binary XML. The same
// bytes are a ".pxpat" patch preset.

#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "units/UnitFactory.h"

using namespace StateKeys;

juce::ValueTree PlexionAudioProcessor::getNodesTree()
{
    // A restored document without a "nodes" child gets one back, so that
    // every later save still stores the board.
    return parameterState.state.getOrCreateChildWithName (nodes, nullptr);
}

void PlexionAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> xml;
    {
        const juce::ScopedLock sl (getCallbackLock());

        // The document is built from the parameter state and each unit's own
        // XML; no unit tree is ever given another parent. The trees take the
        // values stored by parameter changes first.
        xml = parameterState.copyState().createXml();
        if (xml == nullptr)
            return;
        auto* nodesXml = xml->getChildByName (nodes);
        if (nodesXml == nullptr)
            nodesXml = xml->createNewChildElement (nodes);
        nodesXml->deleteAllChildElements();
        for (auto& occupant : nodeSlots)
            if (!occupant->isPlaceholder())
                if (const auto tree = occupant->getStateForSaving(); tree.isValid())
                    if (auto unitXml = tree.createXml())
                        nodesXml->addChildElement (unitXml.release());
    }

    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void PlexionAudioProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool PlexionAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // Read and checked before the lock is taken: a refused state leaves the
    // board as it was, and no audio block waits for the parsing.
    StateReader::Board board;
    if (StateReader::read (data, sizeInBytes, board).failed())
        return false;
    installBoard (std::move (board.parameters));
    return true;
}

void PlexionAudioProcessor::installBoard (juce::ValueTree checkedState)
{
    // One lock from emptying the board to the end of loading: no block ever
    // plays a half-loaded board.
    const juce::ScopedLock sl (getCallbackLock());

    clearNodes();
    parameterState.replaceState (std::move (checkedState));
    undoManager.clearUndoHistory();
    loadNodesFromState();
}

void PlexionAudioProcessor::loadNodesFromState()
{
    const juce::ScopedLock sl (getCallbackLock());

    for (auto& occupant : nodeSlots)
        occupant->release();

    auto nodesTree = getNodesTree();
    for (int i = 0; i < nodesTree.getNumChildren(); ++i)
    {
        auto child = nodesTree.getChild (i);
        const auto typeIndex = getUnitTypeIndex (child.getType().toString());
        if (typeIndex < 0)
            continue;

        const int slot = child.getProperty (nodeSlot, 0);
        if (!juce::isPositiveAndBelow (slot, numSlots))
            continue;

        auto unit = createUnit (typeIndex, this, child);
        if (unit == nullptr)
            continue;

        unit->setSlot (slot);
        prepareNode (*unit);
        replaceSlot (slot, std::move (unit));
    }

    nodesTree.removeAllChildren (nullptr);
    rebuildRouting();
}
