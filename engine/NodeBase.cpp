#include "engine/NodeBase.h"

#include "engine/PlexionAudioProcessor.h"

using namespace StateKeys;

NodeBase::NodeBase (const juce::String& kindName) : name (kindName)
{
    for (auto* values : {&parameterValues, &storedValues, &rangeMin, &rangeMax})
        for (auto& v : *values)
            v.store (0.0f, std::memory_order_relaxed);
    for (auto& j : inputJacks)
        j.store (nullptr, std::memory_order_relaxed);
}

NodeBase::~NodeBase() = default;

NodeBase::NodeBase (const juce::String& kindName, PlexionAudioProcessor* owner, juce::ValueTree tree,
                    juce::ValueTree (*createDefault)())
    : NodeBase (kindName)
{
    processor = owner;
    state = tree.isValid() ? std::move (tree) : createDefault();
    placeholder = false;
}

void NodeBase::parameterValueChanged (int hostIndex, float normalisedValue) { applyParameterChange (hostIndex, normalisedValue); }
void NodeBase::parameterGestureChanged (int, bool) {}

void NodeBase::setSlot (int newSlot)
{
    if (newSlot < 0 || newSlot >= numSlots)
        return;

    slot.store (newSlot);
    if (state.isValid())
        state.setProperty (nodeSlot, newSlot, nullptr);
    nameHostParameters();
}

void NodeBase::nameHostParameters()
{
    // Made where the slot is set (for a new unit before it joins the board),
    // so that a binding under the callback lock only hands the names out.
    hostNames.clearQuick();
    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
        hostNames.add ("slot" + juce::String (getSlot() + 1) + " - " + paramsTree.getChild (i).getType().toString());
}

void NodeBase::setState (juce::ValueTree newState, bool rebind)
{
    // No block runs while the tree changes hands (the format wrapper holds
    // this lock around every block).
    static juce::CriticalSection noProcessorLock;
    const juce::ScopedLock sl (processor != nullptr ? processor->getCallbackLock() : noProcessorLock);

    // What the old tree attached goes with it: a listener left on a host
    // parameter the new tree does not name would outlive the unit.
    detachParameterListeners();
    firstBound.store (-1, std::memory_order_release);
    numBound.store (0, std::memory_order_release);

    keepIdentity (newState);
    state = newState;
    nameHostParameters();
    // Values stored for the old tree do not belong in the new one.
    unsavedParameters.store (0);

    if (rebind && firstHostParameter >= 0)
    {
        // Listening before the binding, so that the unit hears the new values.
        for (int i = 0; i < getNumParameters(); ++i)
            addListenerTo (firstHostParameter + i);
        bindHostParameters (firstHostParameter);
        takeBoundValues();
    }
    else
    {
        attachParameterListeners();
    }
}

void NodeBase::keepIdentity (juce::ValueTree& newState) const
{
    if (!newState.isValid() || newState == state)
        return;

    if (slot.load() >= 0)
        newState.setProperty (nodeSlot, slot.load(), nullptr);

    // Each jack keeps its id and its cable, found by the jack's name; a jack
    // the unit did not have gets a fresh id and no cable, so two units loaded
    // from one tree never share an id. Parameters tied to a jack follow it.
    const auto oldIo = state.getChildWithName (io);
    auto newIo = newState.getChildWithName (io);
    juce::StringPairArray renamed;
    for (int i = 0; i < newIo.getNumChildren(); ++i)
    {
        auto jack = newIo.getChild (i);
        const auto previous = oldIo.getChildWithName (jack.getType());
        const auto id = previous.isValid() ? previous[iId].toString() : createJackId();
        renamed.set (jack[iId].toString(), id);
        jack.setProperty (iId, id, nullptr);
        jack.setProperty (iConnectedTo, previous.isValid() ? previous[iConnectedTo].toString() : unpatchedId, nullptr);
    }

    auto paramsTree = newState.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        auto child = paramsTree.getChild (i);
        const auto modId = child[pModId].toString();
        if (modId.isNotEmpty() && renamed.containsKey (modId))
            child.setProperty (pModId, renamed[modId], nullptr);
    }
}

void NodeBase::setParameterValue (int index, float value) noexcept
{
    if (juce::isPositiveAndBelow (index, maxParameters))
        parameterValues[(size_t) index].store (value, std::memory_order_relaxed);
}

void NodeBase::markParameterChanged (int index) noexcept
{
    // The value was written before: the release pairs with the audio thread's
    // acquire, so a taken mark always finds the new value.
    if (juce::isPositiveAndBelow (index, maxParameters))
        changedParameters.fetch_or (ParameterChanges {1} << index, std::memory_order_release);
}

NodeBase::ParameterChanges NodeBase::takeParameterChanges() noexcept
{
    return changedParameters.exchange (0, std::memory_order_acquire);
}

void NodeBase::setInputJack (int k, NodeIO* peer) noexcept
{
    if (juce::isPositiveAndBelow (k, maxInputJacks))
        inputJacks[(size_t) k].store (peer, std::memory_order_release);
}

void NodeBase::setInputJacksToNone() noexcept
{
    for (auto& j : inputJacks)
        j.store (nullptr, std::memory_order_release);
}

void NodeBase::setOutputJacksToNone() noexcept
{
    for (auto& j : outputJacks)
        j.store (nullptr, std::memory_order_release);
}

void NodeBase::publishOutputs (int numSamples) noexcept
{
    for (auto& j : outputJacks)
    {
        auto* record = j.load (std::memory_order_acquire);
        if (record == nullptr)
            break;
        record->publishDisplayValue (numSamples);
    }
}

juce::ValueTree NodeBase::getParameterTree (int index) const { return state.getChildWithName (params).getChild (index); }

bool NodeBase::isValidHostIndex (int index) const
{
    // Units bind only the generic parameters; "master_bypass" is never theirs.
    return processor != nullptr &&
           juce::isPositiveAndBelow (index, juce::jmin (numGenericParameters, processor->getNumHostParameters()));
}

void NodeBase::addListenerTo (int hostIndex)
{
    if (isValidHostIndex (hostIndex))
        if (auto* p = processor->getHostParameter (hostIndex))
        {
            // Adding again changes nothing. A table cannot be full: a host
            // parameter is bound to one unit at a time.
            p->subscribe (*this);
            listening = true;
        }
}

void NodeBase::removeListenerFrom (int hostIndex)
{
    if (isValidHostIndex (hostIndex))
        if (auto* p = processor->getHostParameter (hostIndex))
            p->unsubscribe (*this);
}

void NodeBase::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    const int channels = juce::jmin (newNumChannels, 2);
    memoryKept = memoryBlockSize > 0 && newSampleRate == memoryRate && channels == numChannels && newBlockSize <= memoryBlockSize;
    if (!memoryKept)
    {
        memoryBlockSize = juce::jmax (1, newBlockSize);
        memoryRate = newSampleRate;
    }

    sampleRate = (float) newSampleRate;
    blockSize = newBlockSize;
    numChannels = channels;
    preparedRate.store ((double) sampleRate, std::memory_order_relaxed);
    preparedBlockSize.store (blockSize, std::memory_order_relaxed);
    preparedChannels.store (numChannels, std::memory_order_relaxed);

    // Preparing reads every value afresh from the tree, brought up to date
    // first: earlier marks have nothing to add. The unit listens to its host
    // parameters only once bound (attachParameterListeners).
    writeValuesToState();
    changedParameters.store (0, std::memory_order_relaxed);

    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        const auto value = (float) (double) paramsTree.getChild (i)[pValue];
        setParameterValue (i, value);
        if (i < maxParameters)
            storedValues[(size_t) i].store (value, std::memory_order_relaxed);
    }
}

void NodeBase::release() { detachParameterListeners(); }

void NodeBase::process (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi)
{
    // Placeholders fill most slots of a board: they skip the two writes of the
    // floating-point control register.
    if (isPlaceholder())
        return;

    // The processor turns denormals off for the whole block; a unit run on its
    // own turns them off itself. Reading the control register costs less than
    // the two writes, so they happen only when needed.
    if (juce::FloatVectorOperations::areDenormalsDisabled())
    {
        render (main, sideChain, midi);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    render (main, sideChain, midi);
}

void NodeBase::render (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

int NodeBase::getNumParameters() const { return state.getChildWithName (params).getNumChildren(); }

void NodeBase::bindHostParameters (int first)
{
    firstHostParameter = first;
    // The tree is read below: it takes the values stored since the last time.
    writeValuesToState();

    auto paramsTree = state.getChildWithName (params);
    int boundCount = 0;
    while (boundCount < paramsTree.getNumChildren() && isValidHostIndex (first + boundCount))
        ++boundCount;
    firstBound.store (first, std::memory_order_release);
    numBound.store (0, std::memory_order_release);

    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        auto child = paramsTree.getChild (i);
        const int hostIndex = first + i;

        // A board with more unit parameters than generic host parameters
        // leaves the rest unbound rather than reaching "master_bypass".
        if (i >= boundCount)
        {
            child.setProperty (pId, -1, nullptr);
            continue;
        }

        child.setProperty (pId, hostIndex, nullptr);
        auto* p = processor->getHostParameter (hostIndex);
        if (!juce::isPositiveAndBelow (i, hostNames.size()))
            nameHostParameters();
        p->setDisplayName (hostNames[i]);
        p->minValue = (float) (double) child[pMin];
        p->maxValue = (float) (double) child[pMax];
        p->skewFactor = (float) (double) child[pSkewFactor];
        p->skewMagnitude = (float) (double) child[pSkewMag];
        p->defaultValue = (float) (double) child[pDefault];

        const auto value = (float) (double) child[pValue];
        if (!child[pValue].isDouble())
            child.setProperty (pValue, (double) value, nullptr);
        // Parameters beyond the value map's capacity are bound but ignored.
        if (i < maxParameters)
        {
            rangeMin[(size_t) i].store (p->minValue, std::memory_order_relaxed);
            rangeMax[(size_t) i].store (p->maxValue, std::memory_order_relaxed);
        }

        // An empty range or a "p_value" outside it (a damaged state or unit
        // preset) must not hand the host or the listeners a value outside
        // 0..1 or a NaN.
        const float min = p->minValue, max = p->maxValue;
        const float range = max - min;
        float normalised = range != 0.0f ? (value - min) / range : 0.0f;
        if (!std::isfinite (normalised))
            normalised = 0.0f;
        // The ranges are in place before the index is counted in (a unit
        // preset's rebinding listens already).
        normalised = juce::jlimit (0.0f, 1.0f, normalised);
        if (i < maxParameters)
            seenNormalised[(size_t) i].store (normalised, std::memory_order_relaxed);
        numBound.store (juce::jmin (i + 1, (int) maxParameters), std::memory_order_release);
        // The value only: the host hears of it once the board change has
        // released its locks.
        static_cast<juce::AudioProcessorParameter*> (p)->setValue (normalised);
        processor->hostValueChanged (hostIndex);
    }

    setOutputJacksToNone();
    size_t numOutputs = 0;
    const auto ioTree = state.getChildWithName (io);
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
    {
        const auto child = ioTree.getChild (i);
        auto* record = processor->findJack (child[iId].toString());
        if (record == nullptr)
            continue;
        record->setNode (this);
        if ((bool) child[iIsInput])
            continue;
        attachOutputJack (record);
        if (numOutputs < outputJacks.size())
            outputJacks[numOutputs++].store (record, std::memory_order_release);
    }

    bound = true;
}

void NodeBase::attachParameterListeners()
{
    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
        addListenerTo (paramsTree.getChild (i)[pId]);

    // A host value that changed while the unit was not listening (between
    // the binding and now, or while released) reaches it now; the listener
    // takes every later one.
    const int first = firstBound.load (std::memory_order_acquire);
    const int count = numBound.load (std::memory_order_acquire);
    for (int i = 0; first >= 0 && i < count; ++i)
        if (auto* p = processor->getHostParameter (first + i))
        {
            const float now = static_cast<juce::AudioProcessorParameter*> (p)->getValue();
            if (now != seenNormalised[(size_t) i].load (std::memory_order_relaxed))
                parameterValueChanged (first + i, now);
        }
}

void NodeBase::takeBoundValues()
{
    const int first = firstBound.load (std::memory_order_acquire);
    const int count = numBound.load (std::memory_order_acquire);
    for (int i = 0; first >= 0 && i < count; ++i)
        if (auto* p = processor->getHostParameter (first + i))
            parameterValueChanged (first + i, static_cast<juce::AudioProcessorParameter*> (p)->getValue());
}

void NodeBase::detachParameterListeners()
{
    // A unit that listens to nothing has nothing to let go of (the old board
    // of a restore is let go of before its swap).
    if (!std::exchange (listening, false))
        return;
    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        const int hostIndex = paramsTree.getChild (i)[pId];
        if (hostIndex != -1)
            removeListenerFrom (hostIndex);
    }
}

void NodeBase::stopBeforeFreeing()
{
    detachParameterListeners();
    stopOwnThreads();
}

void NodeBase::attachOutputJack (NodeIO*) {}

void NodeBase::setConnectionsFromTree (bool inputsOnly)
{
    if (processor == nullptr)
        return;

    const auto ioTree = state.getChildWithName (io);
    int inputIndex = 0;
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
    {
        auto child = ioTree.getChild (i);
        const bool isInput = child[iIsInput];
        if (inputsOnly && !isInput)
            continue;

        auto* record = processor->findJack (child[iId].toString());
        const auto peerId = child[iConnectedTo].toString();

        // A peer that names no jack of the board (its unit was removed
        // without unplugging it first), or no output that exposes a buffer,
        // counts as unpatched; a cable to a jack that is gone is unplugged,
        // so no save carries it.
        NodeIO* peer = peerId != unpatchedId ? processor->findJack (peerId) : nullptr;
        if (peer == nullptr && peerId != unpatchedId)
            child.setProperty (iConnectedTo, unpatchedId, nullptr);
        if (record != nullptr && peer != nullptr)
            record->setConnected (peer);

        if (isInput)
        {
            setInputJack (inputIndex, peer != nullptr && peer->hasBuffer() ? peer : nullptr);
            ++inputIndex;
        }
    }
}

void NodeBase::restoreConnections() { setConnectionsFromTree (false); }

void NodeBase::connectionsChanged() { setConnectionsFromTree (true); }

PXAudioParameterFloat* NodeBase::getHostParameter (int index) const
{
    // A missing child's "p_id" would read as 0: the first host parameter.
    const auto child = getParameterTree (index);
    if (!child.isValid() || !child.hasProperty (pId))
        return nullptr;
    const int hostIndex = child[pId];
    if (processor != nullptr && juce::isPositiveAndBelow (hostIndex, processor->getNumHostParameters()))
        return processor->getHostParameter (hostIndex);
    return nullptr;
}

int NodeBase::applyParameterChange (int hostIndex, float normalisedValue, RoundingRule rounding)
{
    // The processor's notices to the host after a board change carry values
    // the unit took from its state already.
    if (processor != nullptr && processor->isSendingHostNotices())
        return -1;

    // A host may send anything: a NaN or an infinity is ignored, and a value
    // outside 0..1 is taken as the nearer end of the range.
    const int first = firstBound.load (std::memory_order_acquire);
    const int index = hostIndex - first;
    if (first < 0 || !juce::isPositiveAndBelow (index, numBound.load (std::memory_order_acquire)) ||
        !std::isfinite (normalisedValue))
        return -1;
    normalisedValue = juce::jlimit (0.0f, 1.0f, normalisedValue);
    seenNormalised[(size_t) index].store (normalisedValue, std::memory_order_relaxed);

    const float min = rangeMin[(size_t) index].load (std::memory_order_relaxed);
    const float max = rangeMax[(size_t) index].load (std::memory_order_relaxed);
    const float v = min + (max - min) * normalisedValue;
    const auto mode = rounding != nullptr ? rounding (index) : Rounding::none;
    const float whole = mode == Rounding::none ? v : roundHalfAwayFromZero (v);

    storedValues[(size_t) index].store (whole, std::memory_order_relaxed);
    unsavedParameters.fetch_or (ParameterChanges {1} << index, std::memory_order_release);
    setParameterValue (index, mode == Rounding::storedValueAndMap ? whole : v);
    markParameterChanged (index);
    return index;
}

void NodeBase::storeParameterValue (int index, float value)
{
    if (!juce::isPositiveAndBelow (index, maxParameters))
        return;
    storedValues[(size_t) index].store (value, std::memory_order_relaxed);
    unsavedParameters.fetch_or (ParameterChanges {1} << index, std::memory_order_release);
    setParameterValue (index, value);
    markParameterChanged (index);
}

void NodeBase::writeValuesToState()
{
    auto marks = unsavedParameters.exchange (0, std::memory_order_acquire);
    if (marks == 0 || !state.isValid())
        return;
    auto paramsTree = state.getChildWithName (params);
    for (int i = 0; marks != 0 && i < maxParameters; ++i, marks >>= 1)
        if ((marks & 1) != 0)
            if (auto child = paramsTree.getChild (i); child.isValid())
                child.setProperty (pValue, (double) storedValues[(size_t) i].load (std::memory_order_relaxed), nullptr);
}

juce::ValueTree NodeBase::getStateForSaving()
{
    writeValuesToState();
    return state;
}

bool NodeBase::hasSideChain (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side) const noexcept
{
    if (processor != nullptr && processor->isStandalone())
        return side.getNumChannels() >= main.getNumChannels();
    return side.getNumChannels() > 0 && side.getNumSamples() > 0;
}
