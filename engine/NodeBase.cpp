#include "engine/NodeBase.h"

#include "engine/PlexionAudioProcessor.h"

using namespace StateKeys;

NodeBase::NodeBase (const juce::String& kindName) : name (kindName)
{
    for (auto& v : parameterValues)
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

    keepIdentity (newState);
    state = newState;

    if (rebind && firstHostParameter >= 0)
    {
        // Listening before the binding, so that the unit hears the new values.
        for (int i = 0; i < getNumParameters(); ++i)
            addListenerTo (firstHostParameter + i);
        bindHostParameters (firstHostParameter);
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
            p->addListener (this); // juce ignores a listener that is already registered
}

void NodeBase::removeListenerFrom (int hostIndex)
{
    if (isValidHostIndex (hostIndex))
        if (auto* p = processor->getHostParameter (hostIndex))
            p->removeListener (this);
}

void NodeBase::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate = (float) newSampleRate;
    blockSize = newBlockSize;
    numChannels = juce::jmin (newNumChannels, 2);

    // Preparing reads every value afresh: earlier marks have nothing to add.
    changedParameters.store (0, std::memory_order_relaxed);

    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        const auto child = paramsTree.getChild (i);
        setParameterValue (i, (float) (double) child[pValue]);
        const int hostIndex = child[pId];
        if (hostIndex != -1)
            addListenerTo (hostIndex);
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

    auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        auto child = paramsTree.getChild (i);
        const int hostIndex = first + i;

        // A board with more unit parameters than generic host parameters
        // leaves the rest unbound rather than reaching "master_bypass".
        if (!isValidHostIndex (hostIndex))
        {
            child.setProperty (pId, -1, nullptr);
            continue;
        }

        child.setProperty (pId, hostIndex, nullptr);
        auto* p = processor->getHostParameter (hostIndex);
        p->setDisplayName ("slot" + juce::String (getSlot() + 1) + " - " + child.getType().toString());
        p->minValue = (float) (double) child[pMin];
        p->maxValue = (float) (double) child[pMax];
        p->skewFactor = (float) (double) child[pSkewFactor];
        p->skewMagnitude = (float) (double) child[pSkewMag];
        p->defaultValue = (float) (double) child[pDefault];

        const auto value = (float) (double) child[pValue];

        // Later writes from the parameter callbacks, possibly on the audio
        // thread, then replace a double by a double and never free a string.
        if (!child[pValue].isDouble())
            child.setProperty (pValue, (double) value, nullptr);

        // An empty range or a "p_value" outside it (a damaged state or unit
        // preset) must not hand the host or the listeners a value outside
        // 0..1 or a NaN.
        const float min = p->minValue, max = p->maxValue;
        const float range = max - min;
        float normalised = range != 0.0f ? (value - min) / range : 0.0f;
        if (!std::isfinite (normalised))
            normalised = 0.0f;
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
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
}

void NodeBase::detachParameterListeners()
{
    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        const int hostIndex = paramsTree.getChild (i)[pId];
        if (hostIndex != -1)
            removeListenerFrom (hostIndex);
    }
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
        const auto child = ioTree.getChild (i);
        const bool isInput = child[iIsInput];
        if (inputsOnly && !isInput)
            continue;

        auto* record = processor->findJack (child[iId].toString());
        const auto peerId = child[iConnectedTo].toString();

        // A peer that names no jack of the board, or no output that exposes a
        // buffer, counts as unpatched.
        NodeIO* peer = peerId != unpatchedId ? processor->findJack (peerId) : nullptr;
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

int NodeBase::findParameterForHostIndex (int hostIndex) const
{
    const auto paramsTree = state.getChildWithName (params);
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
        if ((int) paramsTree.getChild (i)[pId] == hostIndex)
            return i;
    return -1;
}

int NodeBase::applyParameterChange (int hostIndex, float normalisedValue, RoundingRule rounding)
{
    if (!isValidHostIndex (hostIndex))
        return -1;

    const int index = findParameterForHostIndex (hostIndex);
    if (index < 0)
        return -1;

    const auto* p = processor->getHostParameter (hostIndex);
    const float min = p->minValue, max = p->maxValue;
    const float v = min + (max - min) * normalisedValue;
    const auto mode = rounding != nullptr ? rounding (index) : Rounding::none;
    const float whole = mode == Rounding::none ? v : roundHalfAwayFromZero (v);

    auto child = getParameterTree (index);
    if (child.isValid())
        child.setProperty (pValue, (double) whole, nullptr);
    setParameterValue (index, mode == Rounding::storedValueAndMap ? whole : v);
    markParameterChanged (index);
    return index;
}

void NodeBase::storeParameterValue (int index, float value)
{
    auto child = getParameterTree (index);
    if (child.isValid())
        child.setProperty (pValue, (double) value, nullptr);
    setParameterValue (index, value);
    markParameterChanged (index);
}

bool NodeBase::hasSideChain (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side) const noexcept
{
    if (processor != nullptr && processor->isStandalone())
        return side.getNumChannels() >= main.getNumChannels();
    return side.getNumChannels() > 0 && side.getNumSamples() > 0;
}
