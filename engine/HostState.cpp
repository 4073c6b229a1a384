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
        // A save's turn comes after the change under way, before changes
        // still waiting.
        const BoardChange saving (*this, BoardChangeLock::Turn::save);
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

    const BoardChange changing (*this, BoardChangeLock::Turn::change, restoreNotices());
    installBoard (std::move (board.parameters));
    return true;
}

PlexionAudioProcessor::BoardChange::Notices PlexionAudioProcessor::restoreNotices() const noexcept
{
    // The host hears of the restored values on its own thread before the
    // call returns, after the locks (JUCE's VST3 wrapper would drop them
    // while it sets the state, and the host then reads every value: there
    // only the program's own listeners are told), never later
    // from the message thread, where a VST3 host takes them as edits of its
    // own made after the restore and applies them over its next change.
    // A VST2 host calls the plug-in under a lock of its own (JUCE's VST2
    // hosting holds one lock around every call, the chunk's and the block's
    // alike): a call back into it from inside the restore would take
    // whatever it takes in its callback after that lock, and a host that
    // takes its own lock in the callback and holds it around a block takes
    // them the other way round. Its notices come from the message thread, as
    // a VST2 host reads the values it is told of at once.
    return wrapperType == wrapperType_VST ? BoardChange::Notices::onTheMessageThread : BoardChange::Notices::onThisThread;
}
