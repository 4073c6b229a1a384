// The board: creating, moving and removing units, and the routing rebuild
// that re-derives jacks, host-parameter bindings and cables after each change.

#include "engine/PlexionAudioProcessor.h"
#include "units/UnitFactory.h"

using namespace StateKeys;

void PlexionAudioProcessor::notifyAboutToChange()
{
    if (listener != nullptr && !aboutToChangeSent)
    {
        aboutToChangeSent = true;
        listener->nodesAboutToChange();
    }
}

void PlexionAudioProcessor::replaceSlot (int slot, std::unique_ptr<NodeBase> occupant)
{
    auto old = std::exchange (nodeSlots[(size_t) slot], std::move (occupant));
    refreshRunningUnits();

    // A unit is released, and the listener told to let go of it, before it is
    // deleted.
    if (old != nullptr && !old->isPlaceholder())
    {
        old->release();
        notifyAboutToChange();
    }
}

void PlexionAudioProcessor::refreshRunningUnits()
{
    numRunningUnits = 0;
    for (auto& occupant : nodeSlots)
        if (!occupant->isPlaceholder())
            runningUnits[(size_t) numRunningUnits++] = occupant.get();
}

int PlexionAudioProcessor::findOccupant (int slot) const
{
    if (!juce::isPositiveAndBelow (slot, numSlots))
        return -1;

    for (int i = 0; i < numSlots; ++i)
        if (!nodeSlots[(size_t) i]->isPlaceholder() && nodeSlots[(size_t) i]->getSlot() == slot)
            return i;
    return -1;
}

void PlexionAudioProcessor::createNode (int typeIndex, int slot)
{
    if (!juce::isPositiveAndBelow (slot, numSlots))
        return;

    const juce::ScopedLock sl (getCallbackLock());

    auto unit = createUnit (typeIndex, this, {});
    if (unit == nullptr)
        return;

    unit->setSlot (slot);
    prepareNode (*unit);
    replaceSlot (slot, std::move (unit));
    rebuildRouting();
}

void PlexionAudioProcessor::moveNode (int sourceSlot, int targetSlot)
{
    const juce::ScopedLock sl (getCallbackLock());

    if (sourceSlot == targetSlot || !juce::isPositiveAndBelow (targetSlot, numSlots))
        return;

    const int source = findOccupant (sourceSlot);
    if (source < 0)
        return;

    auto moving = std::exchange (nodeSlots[(size_t) source], std::make_unique<NodeBase> ("dummy"));
    moving->setSlot (targetSlot);
    replaceSlot (targetSlot, std::move (moving));
    rebuildRouting();
}

void PlexionAudioProcessor::removeNode (int slot)
{
    const juce::ScopedLock sl (getCallbackLock());

    const int index = findOccupant (slot);
    if (index < 0)
        return;

    replaceSlot (index, std::make_unique<NodeBase> ("dummy"));
    rebuildRouting();
}

void PlexionAudioProcessor::clearNodes()
{
    const juce::ScopedLock sl (getCallbackLock());

    for (int i = 0; i < numSlots; ++i)
        replaceSlot (i, std::make_unique<NodeBase> ("dummy"));

    jackRegistry.clear();
}

NodeBase* PlexionAudioProcessor::getNodeInSlot (int slot) const
{
    const int index = findOccupant (slot);
    return index >= 0 ? nodeSlots[(size_t) index].get() : nullptr;
}

std::vector<NodeBase*> PlexionAudioProcessor::getNodes() const
{
    std::vector<NodeBase*> result;
    result.reserve (numSlots);
    for (auto& occupant : nodeSlots)
        result.push_back (occupant.get());
    return result;
}

NodeIO& PlexionAudioProcessor::getJack (const juce::String& id) { return jackRegistry[id]; }

NodeIO* PlexionAudioProcessor::findJack (const juce::String& id)
{
    const auto it = jackRegistry.find (id);
    return it != jackRegistry.end() ? &it->second : nullptr;
}

std::vector<NodeIO*> PlexionAudioProcessor::getJacks()
{
    std::vector<NodeIO*> result;
    result.reserve (jackRegistry.size());
    for (auto& entry : jackRegistry)
        result.push_back (&entry.second);
    return result;
}

void PlexionAudioProcessor::rebuildRouting()
{
    notifyAboutToChange();

    // No unit may keep a link into the registry that is about to go.
    for (auto& occupant : nodeSlots)
    {
        occupant->setInputJacksToNone();
        occupant->setOutputJacksToNone();
    }
    jackRegistry.clear();

    for (int i = 0; i < numGenericParameters; ++i)
        hostParameters[(size_t) i]->setDisplayName ({});

    std::vector<NodeBase*> live;
    for (auto& occupant : nodeSlots)
    {
        if (occupant->isPlaceholder())
            continue;
        live.push_back (occupant.get());
        occupant->detachParameterListeners();
    }

    for (auto* unit : live)
    {
        const auto ioTree = unit->getState().getChildWithName (io);
        for (int i = 0; i < ioTree.getNumChildren(); ++i)
        {
            const auto child = ioTree.getChild (i);
            jackRegistry.try_emplace (child[iId].toString(), this, child);
        }
    }

    int first = 0;
    for (auto* unit : live)
    {
        unit->bindHostParameters (first);
        first += unit->getNumParameters();
    }

    for (auto* unit : live)
        unit->attachParameterListeners();

    for (auto* unit : live)
        unit->restoreConnections();

    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));

    aboutToChangeSent = false;
    if (listener != nullptr)
        listener->nodesChanged();
}
