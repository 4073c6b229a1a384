// The board: creating, moving and removing units, and the routing rebuild
// that re-derives jacks, host-parameter bindings and cables after each change.
//
// Board changes happen one at a time: each holds the board change lock
// throughout. A change builds, prepares and allocates what it adds before it
// takes the callback lock, and frees what it replaces after it lets go: the
// audio thread waits only for the swap and the routing rebuild.

#include "engine/PlexionAudioProcessor.h"
#include "units/UnitFactory.h"

#include <ctime>

using namespace StateKeys;

namespace
{
double wallMilliseconds() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

double threadCpuMilliseconds() noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec t {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
#endif
    return wallMilliseconds();
}
} // namespace

PlexionAudioProcessor::BoardLock::BoardLock (PlexionAudioProcessor& owner)
    : processor (owner), lock (owner.getCallbackLock()), wallStart (wallMilliseconds()), cpuStart (threadCpuMilliseconds())
{
}

PlexionAudioProcessor::BoardLock::~BoardLock()
{
    if (auto* observer = processor.holdObserver.load())
        observer->lockHeld ({wallMilliseconds() - wallStart, threadCpuMilliseconds() - cpuStart});
}

PlexionAudioProcessor::UnitSettings PlexionAudioProcessor::getUnitSettings() const
{
    // The output width is the one of the last prepareToPlay: a host changes
    // the buses' layout (on its own thread, without our locks) only between a
    // release and the next prepare, which prepares every unit again.
    const juce::SpinLock::ScopedLockType sl (unitSettingsLock);
    return unitSettings;
}

template <typename Swap> void PlexionAudioProcessor::swapInPrepared (const std::vector<NodeBase*>& fresh, Swap&& swap)
{
    const auto settings = getUnitSettings();
    for (auto* unit : fresh)
        unit->prepare (settings.sampleRate, settings.blockSize, settings.numChannels);

    const BoardLock lock (*this);
    // The host prepared the processor again meanwhile. It does not process
    // while it prepares, and a host that prepares again and again must not
    // keep a board from ever being installed: the units are prepared once
    // more under the lock, as prepareToPlay prepares the board.
    if (const auto now = getUnitSettings(); now.generation != settings.generation)
        for (auto* unit : fresh)
            unit->prepare (now.sampleRate, now.blockSize, now.numChannels);
    swap();
}

PlexionAudioProcessor::Slots PlexionAudioProcessor::makeEmptySlots()
{
    Slots slots;
    for (auto& s : slots)
        s = std::make_unique<NodeBase> ("dummy");
    return slots;
}

void PlexionAudioProcessor::notifyAboutToChange()
{
    if (listener != nullptr && !aboutToChangeSent)
    {
        aboutToChangeSent = true;
        listener->nodesAboutToChange();
    }
}

std::unique_ptr<NodeBase> PlexionAudioProcessor::replaceSlot (int slot, std::unique_ptr<NodeBase> occupant)
{
    auto old = std::exchange (nodeSlots[(size_t) slot], std::move (occupant));
    refreshRunningUnits();

    // A unit is released, and the listener told to let go of it, before the
    // caller frees it.
    if (old != nullptr && !old->isPlaceholder())
    {
        old->release();
        notifyAboutToChange();
    }
    return old;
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

bool PlexionAudioProcessor::createNode (int typeIndex, int slot, int aimedAt)
{
    if (!juce::isPositiveAndBelow (slot, numSlots))
        return false;

    const juce::ScopedLock changing (boardChangeLock);
    auto unit = createUnit (typeIndex, this, {});
    if (unit == nullptr)
        return false;
    unit->setSlot (slot);

    // After the swap, unit holds what the slot held (or the new unit, when
    // the edit was dropped): freed on leaving, outside the lock.
    bool placed = false;
    swapInPrepared ({unit.get()},
                    [&]
                    {
                        if (!isAimedAt (aimedAt))
                            return;
                        unit = replaceSlot (slot, std::move (unit));
                        rebuildRouting();
                        placed = true;
                    });
    return placed;
}

bool PlexionAudioProcessor::moveNode (int sourceSlot, int targetSlot, int aimedAt)
{
    if (sourceSlot == targetSlot || !juce::isPositiveAndBelow (targetSlot, numSlots))
        return false;

    const juce::ScopedLock changing (boardChangeLock);
    auto placeholder = std::make_unique<NodeBase> ("dummy");
    std::unique_ptr<NodeBase> replaced;
    {
        const BoardLock lock (*this);
        const int source = findOccupant (sourceSlot);
        if (source < 0 || !isAimedAt (aimedAt))
            return false;

        auto moving = std::exchange (nodeSlots[(size_t) source], std::move (placeholder));
        moving->setSlot (targetSlot);
        replaced = replaceSlot (targetSlot, std::move (moving));
        rebuildRouting();
    }
    return true;
}

bool PlexionAudioProcessor::removeNode (int slot, int aimedAt)
{
    const juce::ScopedLock changing (boardChangeLock);
    auto placeholder = std::make_unique<NodeBase> ("dummy");
    {
        const BoardLock lock (*this);
        const int index = findOccupant (slot);
        if (index < 0 || !isAimedAt (aimedAt))
            return false;

        placeholder = replaceSlot (index, std::move (placeholder));
        rebuildRouting();
    }
    return true;
}

void PlexionAudioProcessor::clearNodes()
{
    const juce::ScopedLock changing (boardChangeLock);
    auto slots = makeEmptySlots();
    {
        const BoardLock lock (*this);
        for (int i = 0; i < numSlots; ++i)
            slots[(size_t) i] = replaceSlot (i, std::move (slots[(size_t) i]));
        jackRegistry.clear();
    }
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

void PlexionAudioProcessor::addJacksOf (const NodeBase& unit, JackRegistry& registry)
{
    const auto ioTree = unit.getState().getChildWithName (io);
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
    {
        const auto child = ioTree.getChild (i);
        registry.try_emplace (child[iId].toString(), this, child);
    }
}

void PlexionAudioProcessor::rebuildRouting (JackRegistry* prebuilt)
{
    notifyAboutToChange();

    // No unit may keep a link into the registry that is about to go.
    for (auto& occupant : nodeSlots)
    {
        occupant->setInputJacksToNone();
        occupant->setOutputJacksToNone();
    }
    if (prebuilt != nullptr)
        jackRegistry.swap (*prebuilt);
    else
        jackRegistry.clear();

    std::array<NodeBase*, numSlots> live {};
    int numLive = 0;
    for (auto& occupant : nodeSlots)
    {
        if (occupant->isPlaceholder())
            continue;
        live[(size_t) numLive++] = occupant.get();
        occupant->detachParameterListeners();
    }

    if (prebuilt == nullptr)
        for (int u = 0; u < numLive; ++u)
            addJacksOf (*live[(size_t) u], jackRegistry);

    // The binding names the host parameters it hands out; the rest lose
    // their names.
    int first = 0;
    for (int u = 0; u < numLive; ++u)
    {
        live[(size_t) u]->bindHostParameters (first);
        first += live[(size_t) u]->getNumParameters();
    }
    for (int i = juce::jmax (0, first); i < numGenericParameters; ++i)
        hostParameters[(size_t) i]->setDisplayName ({});

    for (int u = 0; u < numLive; ++u)
        live[(size_t) u]->attachParameterListeners();

    for (int u = 0; u < numLive; ++u)
        live[(size_t) u]->restoreConnections();

    boardSerial.fetch_add (1, std::memory_order_acq_rel);
    aboutToChangeSent = false;
    announceBoardChange();
}

void PlexionAudioProcessor::announceBoardChange()
{
    // The host's display and the editor follow on the message thread: hosts
    // expect their notices there, and the listener's panels live there.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
        triggerAsyncUpdate();
}

void PlexionAudioProcessor::handleAsyncUpdate()
{
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
    if (listener != nullptr)
        listener->nodesChanged();
}

void PlexionAudioProcessor::installBoard (juce::ValueTree checkedState)
{
    // The new board's units, built from the state's "nodes" and prepared
    // before the lock is taken. A later unit in a slot replaces an earlier
    // one there, as on the board; the state keeps an empty "nodes" child, the
    // units their own trees.
    auto fresh = makeEmptySlots();
    auto nodesTree = checkedState.getOrCreateChildWithName (nodes, nullptr);
    for (int i = 0; i < nodesTree.getNumChildren(); ++i)
    {
        auto child = nodesTree.getChild (i);
        const auto typeIndex = getUnitTypeIndex (child.getType().toString());
        if (typeIndex < 0)
            continue;

        const int slot = child.getProperty (nodeSlot, 0);
        if (!juce::isPositiveAndBelow (slot, numSlots))
            continue;

        if (auto unit = createUnit (typeIndex, this, child))
        {
            unit->setSlot (slot);
            fresh[(size_t) slot] = std::move (unit);
        }
    }
    nodesTree.removeAllChildren (nullptr);

    std::vector<NodeBase*> units;
    JackRegistry registry;
    for (auto& occupant : fresh)
        if (!occupant->isPlaceholder())
        {
            units.push_back (occupant.get());
            addJacksOf (*occupant, registry);
        }

    // The parameter state is replaced between two short holds of the lock:
    // JUCE's replacement pushes every value to its host parameter, which must
    // reach no unit. In the first hold the old units stop listening (they keep
    // playing with the values they have) and stay deaf until the swap, even
    // when the host prepares meanwhile; the second swaps the board in and
    // binds it. No other board change, and no save, runs in between: the
    // caller holds the board change lock.
    {
        const BoardLock lock (*this);
        for (auto& occupant : nodeSlots)
            occupant->release();
        boardRetiring = true;
    }
    // JUCE clears the undo history inside, under the parameter state's own
    // lock, which its timer's flush into the tree (the message thread) also
    // takes: the undo manager is not touched outside that lock.
    parameterState.replaceState (checkedState);
    if (auto* observer = restoreObserver.load())
        observer->beforeBoardSwap();

    // The old units are freed after the lock (in fresh after the swap).
    swapInPrepared (units,
                    [&]
                    {
                        // As in every change: the old units released and the
                        // listener told before the board is swapped.
                        for (auto& occupant : nodeSlots)
                            if (!occupant->isPlaceholder())
                            {
                                occupant->release();
                                notifyAboutToChange();
                            }
                        std::swap (nodeSlots, fresh);
                        refreshRunningUnits();
                        boardRetiring = false;
                        // The registry of the new units; the old records
                        // are freed with them, after the lock.
                        rebuildRouting (&registry);
                    });
}
