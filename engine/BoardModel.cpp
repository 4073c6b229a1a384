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

std::optional<PlexionAudioProcessor::UnitSettings>
PlexionAudioProcessor::prepareFresh (const std::vector<NodeBase*>& fresh, const std::function<bool()>& stopBefore) const
{
    const auto settings = getUnitSettings();
    for (auto* unit : fresh)
    {
        if (stopBefore != nullptr && stopBefore())
            return std::nullopt;
        unit->prepare (settings.sampleRate, settings.blockSize, settings.numChannels);
    }
    return settings;
}

template <typename Swap>
void PlexionAudioProcessor::swapInPrepared (const std::vector<NodeBase*>& fresh, UnitSettings preparedWith, Swap&& swap)
{
    // The host may prepare the processor with other settings while the units
    // are prepared (it does not process meanwhile). They are then prepared
    // again outside the lock and the swap is tried anew: a round is repeated
    // only when the host changed its rate, block size or width during the
    // round's own preparation. A host that did so round after round would keep
    // the board out for ever; after a few rounds the units are prepared under
    // the lock instead, as prepareToPlay prepares the board (such a host is
    // busy preparing, not processing).
    for (int round = 1;; ++round)
    {
        {
            const BoardLock lock (*this);
            const auto now = getUnitSettings();
            const bool current = now.sampleRate == preparedWith.sampleRate && now.blockSize == preparedWith.blockSize &&
                                 now.numChannels == preparedWith.numChannels;
            if (current || round >= maxPrepareRounds)
            {
                if (!current)
                    for (auto* unit : fresh)
                        unit->prepare (now.sampleRate, now.blockSize, now.numChannels);
                swap();
                return;
            }
        }
        preparedWith = *prepareFresh (fresh);
    }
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

    const BoardChange changing (*this);
    auto unit = createUnit (typeIndex, this, {});
    if (unit == nullptr)
        return false;
    unit->setSlot (slot);

    // After the swap, unit holds what the slot held (or the new unit, when
    // the edit was dropped): freed once the change has let go of its locks.
    bool placed = false;
    const std::vector<NodeBase*> fresh {unit.get()};
    swapInPrepared (fresh, *prepareFresh (fresh),
                    [&]
                    {
                        if (!isAimedAt (aimedAt))
                            return;
                        unit = replaceSlot (slot, std::move (unit));
                        rebuildRouting();
                        placed = true;
                    });
    retire (std::move (unit));
    return placed;
}

bool PlexionAudioProcessor::moveNode (int sourceSlot, int targetSlot, int aimedAt)
{
    if (sourceSlot == targetSlot || !juce::isPositiveAndBelow (targetSlot, numSlots))
        return false;

    const BoardChange changing (*this);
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
    retire (std::move (replaced));
    return true;
}

bool PlexionAudioProcessor::removeNode (int slot, int aimedAt)
{
    const BoardChange changing (*this);
    auto placeholder = std::make_unique<NodeBase> ("dummy");
    {
        const BoardLock lock (*this);
        const int index = findOccupant (slot);
        if (index < 0 || !isAimedAt (aimedAt))
            return false;

        placeholder = replaceSlot (index, std::move (placeholder));
        rebuildRouting();
    }
    retire (std::move (placeholder));
    return true;
}

void PlexionAudioProcessor::clearNodes()
{
    const BoardChange changing (*this);
    auto slots = makeEmptySlots();
    {
        const BoardLock lock (*this);
        for (int i = 0; i < numSlots; ++i)
            slots[(size_t) i] = replaceSlot (i, std::move (slots[(size_t) i]));
        jackRegistry.clear();
    }
    for (auto& occupant : slots)
        retire (std::move (occupant));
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
    // The editor follows at once when the change ran on the message thread
    // (its panels live there), otherwise on the message thread later. The
    // host hears of it when the change's scope ends, outside the locks.
    displayChanged = true;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (listener != nullptr)
            listener->nodesChanged();
    }
    else
    {
        listenerToTell = true;
        triggerAsyncUpdate();
    }
}

void PlexionAudioProcessor::hostValueChanged (int index) noexcept { changedValues.mark (index); }

void PlexionAudioProcessor::endGestureLater (int index) noexcept
{
    if (!juce::isPositiveAndBelow (index, numHostParameters))
        return;
    gesturesToEnd.mark (index);
    triggerAsyncUpdate();
}

void PlexionAudioProcessor::retire (std::unique_ptr<NodeBase> unit)
{
    if (unit != nullptr && !unit->isPlaceholder())
        retiredUnits.push_back (std::move (unit));
}

PlexionAudioProcessor::BoardChange::BoardChange (PlexionAudioProcessor& owner, BoardChangeLock::Turn turn, Notices notices)
    : processor (owner)
{
    processor.boardChangeLock.enter (turn);
    if (notices == Notices::onThisThread)
        processor.noticesOnThisThread = true;
}

PlexionAudioProcessor::BoardChange::~BoardChange()
{
    auto& p = processor;
    if (!p.boardChangeLock.isLastExit())
    {
        p.boardChangeLock.exit();
        return;
    }

    // Taken while the lock is held: the next change records its own.
    HostNotices notices;
    p.changedValues.takeInto (notices.values);
    notices.display = std::exchange (p.displayChanged, false);
    const bool here = std::exchange (p.noticesOnThisThread, false);
    auto retired = std::move (p.retiredUnits);
    p.retiredUnits.clear();
    p.boardChangeLock.exit();

    // A unit's destructor may wait for a timer of its own that is calling
    // the host: no lock of ours is held now. Each unit first stops its own
    // threads' calls into it.
    for (auto& unit : retired)
        unit->stopBeforeFreeing();
    retired.clear();

    // A host restore: the host hears of its values before the call returns,
    // and of those still waiting with them, so that none reaches it later as
    // a change of its own. Gesture ends always come from the message thread,
    // where every format wrapper passes them on.
    //
    // In a VST3 build the values the plug-in set itself are told to JUCE's
    // listeners on the loader's thread alone, a thread of ours that no host
    // call is ever on: telling takes each parameter's JUCE listener lock,
    // which the message thread may hold inside the host's gesture callback
    // while that waits for the lock the host holds around its call into us (a
    // save, a restore, a prepare, a block). Every other thread hands them on
    // to the loader and returns. A VST3 host's restore tells the program's
    // own listeners only: JUCE's wrapper ignores the values told while it
    // sets a state, and the host reads them all afterwards.
    //
    // Where the host takes values only on its audio thread (a VST2 build on
    // Linux), every value waits there for the next block, wherever it was
    // told to the program's own listeners.
    HostNotices now, later;
    const bool vst3 = p.valuesAvoidTheMessageThread();
    const bool valuesHere = here || (vst3 && p.programLoader.isThisTheLoadersThread());
    (valuesHere ? now : later).values = notices.values;
    if (valuesHere)
        p.valuesToAnnounce.takeInto (now.values);
    now.valuesStayInside = here && (vst3 || p.getHostThread() == HostThread::audioThread);
    (here ? now : later).display = notices.display;
    p.handOver (later);
    p.sendHostNotices (now);
}

void PlexionAudioProcessor::handOver (const HostNotices& notices)
{
    const bool anyValue = valuesToAnnounce.markAll (notices.values);
    if (anyValue && valuesAvoidTheMessageThread())
    {
        // The loader's thread sends them when its board change ends.
        programLoader.start();
        programLoader.wakeUp();
    }
    else if (anyValue)
    {
        triggerAsyncUpdate();
    }
    if (notices.display)
    {
        displayToAnnounce = true;
        triggerAsyncUpdate();
    }
}

namespace
{
// The processor whose host notices the calling thread is sending, if any.
thread_local const PlexionAudioProcessor* sendingNoticesOf = nullptr;
// The unit gestures the calling thread is making (UnitGesture).
thread_local int unitGesturesUnderWay = 0;

} // namespace

bool PlexionAudioProcessor::isSendingHostNotices() const noexcept { return sendingNoticesOf == this; }

PlexionAudioProcessor::UnitGesture::UnitGesture() noexcept { ++unitGesturesUnderWay; }
PlexionAudioProcessor::UnitGesture::~UnitGesture() { --unitGesturesUnderWay; }
bool PlexionAudioProcessor::isUnitGestureOnThisThread() noexcept { return unitGesturesUnderWay > 0; }

PlexionAudioProcessor::HostThread PlexionAudioProcessor::getHostThread() const noexcept
{
#if JUCE_LINUX || JUCE_BSD
    if (wrapperType == wrapperType_VST)
        return HostThread::audioThread;
    if (wrapperType == wrapperType_VST3)
        return HostThread::messageThreadWhileLent;
#endif
    return HostThread::messageThread;
}

bool PlexionAudioProcessor::isMessageThreadLent (HostThread where) noexcept
{
    switch (where)
    {
        case HostThread::messageThread:
            return true;
        case HostThread::audioThread:
            return false;
        case HostThread::messageThreadWhileLent:
            return isAnEditorOnScreen();
    }
    return false;
}

void PlexionAudioProcessor::editorOnScreenChanged (bool onScreen)
{
    editorsOnScreen.fetch_add (onScreen ? 1 : -1);
    // The ends that waited for the host's thread go out from it.
    if (onScreen && endsWaitingForAnEditor.any())
        triggerAsyncUpdate();
}

void PlexionAudioProcessor::tellUnitGesture (int index, bool starting)
{
    auto* parameter = getHostParameter (index);
    if (parameter == nullptr)
        return;
    switch (getHostThread())
    {
        case HostThread::audioThread:
            // A host that runs no blocks while a thousand gestures are asked
            // hears none of those beyond.
            gesturesForTheAudioThread.push ({index, starting});
            return;
        case HostThread::messageThreadWhileLent:
            if (!isAnEditorOnScreen())
            {
                // The host hears no begin now (the unit's values reach it
                // as output parameter changes, which need none), and the end
                // of a gesture it heard begin once it lends its thread again.
                if (!starting && gesturesTheHostHeardBegin[(size_t) index])
                    endsWaitingForAnEditor.set ((size_t) index);
                return;
            }
            tellEndsWaitingForAnEditor();
            gesturesTheHostHeardBegin.set ((size_t) index, starting);
            break;
        case HostThread::messageThread:
            break;
    }
    tellUnitGestureHere (*parameter, starting);
}

void PlexionAudioProcessor::tellUnitGestureHere (juce::AudioProcessorParameter& parameter, bool starting)
{
    const UnitGesture unitGesture;
    if (starting)
        parameter.beginChangeGesture();
    else
        parameter.endChangeGesture();
}

void PlexionAudioProcessor::tellEndsWaitingForAnEditor()
{
    if (endsWaitingForAnEditor.none())
        return;
    const auto ends = std::exchange (endsWaitingForAnEditor, {});
    for (size_t index = 0; index < ends.size(); ++index)
        if (ends[index])
        {
            gesturesTheHostHeardBegin.reset (index);
            if (auto* parameter = getHostParameter ((int) index))
                tellUnitGestureHere (*parameter, false);
        }
}

void PlexionAudioProcessor::tellWaitingGestures() noexcept
{
    // No lock: the gestures go to the parameters' listener tables without
    // JUCE's list. No UnitGesture mark: it serves the standalone alone, and a
    // first touch of a thread-local variable in a plug-in's library may
    // allocate.
    gesturesForTheAudioThread.takeAll (
        [this] (GestureQueue::Gesture gesture)
        {
            if (auto* parameter = getHostParameter (gesture.index))
                parameter->tellGesture (gesture.starting);
        });
}

void PlexionAudioProcessor::sendHostNotices (const HostNotices& notices)
{
    // Each value as it is now: a later change's value is the final one.
    // JUCE hands a value to the parameter's listeners (the units, which
    // ignore it: they took their values from their state; the widgets) and
    // then to the processor's (the format wrapper, which tells the host).
    // A VST3 restore tells the program's own listeners only, and the host
    // hears its values at the next block (HostListeners).
    const juce::ScopedValueSetter<const PlexionAudioProcessor*> sending (sendingNoticesOf, this);
    forEachBit (notices.values,
                [this, &notices] (int index)
                {
                    if (auto* p = getHostParameter (index))
                    {
                        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*p);
                        if (notices.valuesStayInside)
                        {
                            p->tellOwnListeners();
                            hostListeners.waitForTheAudioThread (index);
                        }
                        else
                        {
                            parameter.sendValueChangedMessageToListeners (parameter.getValue());
                        }
                    }
                });
    // Only units hand their gestures over.
    forEachBit (notices.gestureEnds, [this] (int index) { tellUnitGesture (index, false); });
    if (notices.display)
        hostListeners.changed (ChangeDetails().withParameterInfoChanged (true));
}

void PlexionAudioProcessor::handleAsyncUpdate()
{
    if (isMessageThreadLent())
        tellEndsWaitingForAnEditor();
    HostNotices notices;
    if (!valuesAvoidTheMessageThread())
        valuesToAnnounce.takeInto (notices.values);
    notices.valuesStayInside = getHostThread() == HostThread::audioThread;
    gesturesToEnd.takeInto (notices.gestureEnds);
    notices.display = displayToAnnounce.exchange (false);
    sendHostNotices (notices);
    if (listenerToTell.exchange (false) && listener != nullptr)
        listener->nodesChanged();
}

void PlexionAudioProcessor::takeStateValues (const juce::ValueTree& checkedState)
{
    // Each host parameter the state names takes its value without telling
    // anyone (a "PARAM" without a value gives the default); the host hears of
    // the ones that changed when the restore is complete. JUCE's parameter
    // state is not replaced: its replacement pushes every value it finds
    // different from the one it last heard of to the host at once, on this
    // thread, under the board change lock. Its tree takes the values as its
    // listeners hear them, and a save writes in the values as they are.
    for (auto& value : restoredValues)
        value = juce::var();
    for (const auto& child : checkedState)
    {
        if (!child.hasType ("PARAM"))
            continue;
        auto* ranged = parameterState.getParameter (child["id"].toString());
        if (ranged == nullptr)
            continue;

        restoredValues[(size_t) ranged->getParameterIndex()] = child["value"];
        const float fallback = ranged->convertFrom0to1 (ranged->getDefaultValue());
        const float value = (float) child.getProperty ("value", fallback);
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*ranged);
        const float before = parameter.getValue();
        parameter.setValue (ranged->convertTo0to1 (value));
        if (parameter.getValue() != before)
            hostValueChanged (ranged->getParameterIndex());
    }
}

void PlexionAudioProcessor::writeParameterValues (juce::ValueTree& copiedState)
{
    // The values the host has not been told of yet are not in JUCE's tree:
    // JUCE writes a value there only after its listeners heard it. A value
    // that is still the one a restore read keeps the form it was stored in.
    for (auto child : copiedState)
    {
        if (!child.hasType ("PARAM"))
            continue;
        auto* ranged = parameterState.getParameter (child["id"].toString());
        if (ranged == nullptr)
            continue;
        const float now = ranged->convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (*ranged).getValue());
        const auto& restored = restoredValues[(size_t) ranged->getParameterIndex()];
        if (!restored.isVoid() && (float) restored == now)
            child.setProperty ("value", restored, nullptr);
        else if (const float fallback = ranged->convertFrom0to1 (ranged->getDefaultValue());
                 (float) child.getProperty ("value", fallback) != now)
            child.setProperty ("value", now, nullptr);
    }
}

bool PlexionAudioProcessor::installBoard (juce::ValueTree checkedState, const std::function<bool()>& givesWay)
{
    // The new board's units, built from the state's "nodes" and prepared
    // before the lock is taken. A later unit in a slot replaces an earlier
    // one there, as on the board; the state keeps an empty "nodes" child, the
    // units their own trees.
    auto fresh = makeEmptySlots();
    // Nothing of the board has changed before the first hold: a change that
    // gives way only hands what it built to be freed after the lock.
    const auto gaveWay = [&]
    {
        if (!givesWay || !givesWay())
            return false;
        for (auto& occupant : fresh)
            retire (std::move (occupant));
        return true;
    };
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

        if (gaveWay())
            return false;
        if (auto unit = createUnit (typeIndex, this, child))
        {
            unit->setSlot (slot);
            if (auto* observer = restoreObserver.load())
                observer->unitBuilt (*unit);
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

    // Prepared before either hold, so that the old units, deaf between the
    // holds, are deaf only for as long as the parameter state's replacement.
    // The change can give way between two units.
    const auto preparedWith = prepareFresh (units,
                                            [&]
                                            {
                                                if (auto* observer = restoreObserver.load())
                                                    observer->beforeUnitPrepared();
                                                return gaveWay();
                                            });
    if (!preparedWith)
        return false;

    // The state's values are set on the host parameters between two short
    // holds of the lock: they must reach no old unit. In the first hold the
    // old units stop listening (they keep playing with the values they have)
    // and stay deaf until the swap, even when the host prepares meanwhile;
    // the second swaps the board in and binds it. No other board change, and
    // no save, runs in between: the caller holds the board change lock. The
    // host hears of the values once the change is complete (BoardChange).
    {
        const BoardLock lock (*this);
        for (auto& occupant : nodeSlots)
            occupant->release();
        boardRetiring = true;
    }
    takeStateValues (checkedState);
    if (auto* observer = restoreObserver.load())
        observer->beforeBoardSwap();

    // The old units are freed once the change has let go of its locks (in
    // fresh after the swap).
    swapInPrepared (units, *preparedWith,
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
    for (auto& occupant : fresh)
        retire (std::move (occupant));
    return true;
}
