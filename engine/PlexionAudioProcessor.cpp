#include "engine/PlexionAudioProcessor.h"
#include "units/UnitFactory.h"

#include <cstdint>
#include <cstring>

namespace
{
// A buffer view over some of a host buffer's channels, for one chunk of the
// block. It refers to the host's memory; JUCE keeps up to 32 channel pointers
// inside the buffer object, so no heap memory is taken.
juce::AudioBuffer<float> makeView (float* const* channels, int numChannels, int start, int length)
{
    static float* const noChannels[1] = {nullptr};
    if (numChannels <= 0)
        return juce::AudioBuffer<float> (noChannels, 0, length);
    return juce::AudioBuffer<float> (channels, numChannels, start, length);
}

// Keeps NaN and infinities of the host's input out of the board: one such
// sample would otherwise reach every recursive state after it.
void zeroNonFiniteChannels (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        PlexionAudioProcessor::zeroNonFinite (buffer.getWritePointer (ch), buffer.getNumSamples());
}
} // namespace

bool PlexionAudioProcessor::zeroNonFinite (float* data, int numSamples) noexcept
{
    // A float is NaN or infinite when all its exponent bits are set. The
    // integer test runs vectorised; the rare repair pass only when needed.
    constexpr uint32_t exponentBits = 0x7f800000u;
    uint32_t found = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        found |= (uint32_t) ((bits & exponentBits) == exponentBits);
    }
    if (found == 0)
        return false;

    for (int i = 0; i < numSamples; ++i)
        if (!std::isfinite (data[i]))
            data[i] = 0.0f;
    return true;
}

//==============================================================================
void CaptureBuffer::prepare (double rate, int size)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    capacity = juce::jmax (0, size);
    active = false;
    buffer.setSize (0, 0);
    writePosition = 0;
}

void CaptureBuffer::start()
{
    if (buffer.getNumSamples() != capacity)
        buffer.setSize (2, capacity);
    buffer.clear();
    writePosition = 0;
    active = capacity > 0;
}

void CaptureBuffer::reset()
{
    active = false;
    buffer.clear();
    writePosition = 0;
}

void CaptureBuffer::append (const juce::AudioBuffer<float>& block)
{
    if (!active || writePosition + block.getNumSamples() > buffer.getNumSamples())
        return;
    for (int ch = 0; ch < juce::jmin (2, block.getNumChannels()); ++ch)
        buffer.copyFrom (ch, writePosition, block, ch, 0, block.getNumSamples());
    writePosition += block.getNumSamples();
}

//==============================================================================
PlexionAudioProcessor::PlexionAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, &undoManager, "Plexion", createParameterLayout()),
      programLoader ([this] { loadWaitingProgram (true); })
{
    parameterState.state.appendChild (juce::ValueTree (StateKeys::nodes), nullptr);

    for (auto& s : nodeSlots)
        s = std::make_unique<NodeBase> ("dummy");

    for (auto* p : getParameters())
        hostParameters.push_back (dynamic_cast<PXAudioParameterFloat*> (p));
    for (auto* p : hostParameters)
        p->setHostListeners (&hostListeners);
    masterBypass = hostParameters[(size_t) masterBypassIndex];

    widenedMain.setSize (2, blockSize);
    widenedSide.setSize (2, blockSize);

    createFolderIfMissing (presetsFolder().getChildFile ("User"));
    createFolderIfMissing (presetsFolder().getChildFile ("Factory"));
    createFolderIfMissing (screenshotsFolder());

    unitServices = acquireUnitServices();
}

PlexionAudioProcessor::~PlexionAudioProcessor()
{
    // A program load under way gives way at its next unit; its notices are
    // not sent.
    programLoader.stop();
    cancelPendingUpdate();

    // The units' own threads write the host parameters, which go with this
    // processor: their calls under way end before anything goes, and none
    // begins after. None of them is inside a host call: JUCE's VST3 wrapper
    // only keeps a value told off the message thread for its next block, and
    // every other write is made on the audio thread (which no host runs
    // while it closes the plug-in) or on the message thread, which JUCE's
    // wrappers hold still (their message manager lock) while they destroy the
    // plug-in, or which is this very thread. Then every unit stops its own threads'
    // calls into it, as wherever units are freed.
    unitThreadGate->close();
    for (auto& occupant : nodeSlots)
        occupant->stopBeforeFreeing();
    // The parameters outlive this object's members: no late value reaches
    // the host's listeners.
    for (auto* p : hostParameters)
        p->setHostListeners (nullptr);

    // Units go before the parameters they may listen to; none of them touches
    // the registry on the way out.
    jackRegistry.clear();
    for (int i = numSlots; --i >= 0;)
        nodeSlots[(size_t) i].reset();
    unitServices.clear();
}

juce::AudioProcessorValueTreeState::ParameterLayout PlexionAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < numGenericParameters; ++i)
        layout.add (
            std::make_unique<PXAudioParameterFloat> (juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<PXAudioParameterFloat> ("master_bypass", "master_bypass", 0.0f, 1.0f, 0.0f));
    return layout;
}

PXAudioParameterFloat* PlexionAudioProcessor::getHostParameter (int index) const
{
    return juce::isPositiveAndBelow (index, (int) hostParameters.size()) ? hostParameters[(size_t) index] : nullptr;
}

juce::AudioProcessorParameter* PlexionAudioProcessor::getBypassParameter() const { return masterBypass; }

void PlexionAudioProcessor::addListener (juce::AudioProcessorListener* newListener)
{
    if (newListener != nullptr)
        hostListeners.add (*newListener);
}

void PlexionAudioProcessor::removeListener (juce::AudioProcessorListener* listenerToRemove)
{
    if (listenerToRemove != nullptr)
        hostListeners.remove (*listenerToRemove);
}

bool PlexionAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return acceptsLayout (layouts, wrapperType == wrapperType_VST3 && juce::PluginHostType().isArdour());
}

bool PlexionAudioProcessor::acceptsLayout (const BusesLayout& layouts, bool hostKeepsDefaultMainWidths)
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (hostKeepsDefaultMainWidths)
        return mainIn == stereo && (layouts.outputBuses.isEmpty() || layouts.getMainOutputChannelSet() == stereo);

    const bool inputOk = mainIn == juce::AudioChannelSet::mono() || mainIn == stereo || mainIn.size() == 0;
    const bool outputOk = layouts.outputBuses.isEmpty() || layouts.getMainOutputChannelSet().size() <= 2;
    return inputOk && outputOk;
}

//==============================================================================
void PlexionAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The units' trees are read and written only under the callback lock.
    const juce::ScopedLock sl (getCallbackLock());

    blockSize = juce::jmax (1, samplesPerBlock);
    sampleRate = (float) newSampleRate;
    {
        // Units built for the board meanwhile are prepared again with these.
        const juce::SpinLock::ScopedLockType settingsLock (unitSettingsLock);
        unitSettings.sampleRate = newSampleRate;
        unitSettings.blockSize = blockSize;
        unitSettings.numChannels = getTotalNumOutputChannels();
    }

    widenedMain.setSize (2, blockSize, false, false, true);
    widenedSide.setSize (2, blockSize, false, false, true);

    // Released units listen again once prepared (bound units only: a unit
    // listens to host parameters only after its binding), except the units a
    // restore is replacing: they stay deaf to the new state's values.
    for (auto& node : nodeSlots)
    {
        node->prepare (newSampleRate, blockSize, getTotalNumOutputChannels());
        if (node->isBound() && !boardRetiring)
            node->attachParameterListeners();
    }

    if (isStandalone())
        captureBuffer.prepare (newSampleRate, (int) (newSampleRate * 540.0));

    // The loader runs before any audio thread can ask for a program.
    programLoader.start();
}

void PlexionAudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (getCallbackLock());
    for (auto& node : nodeSlots)
        node->release();
}

void PlexionAudioProcessor::updatePositionInfo()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;

    const auto position = head->getPosition();
    if (!position.hasValue())
        return;

    positionInfo.bpm = position->getBpm().orFallback (positionInfo.bpm);
    positionInfo.isPlaying = position->getIsPlaying();
    positionInfo.ppqPosition = position->getPpqPosition().orFallback (0.0);
    hostPlaying.store (positionInfo.isPlaying, std::memory_order_relaxed);
    tempo.store (positionInfo.bpm, std::memory_order_relaxed);
}

void PlexionAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) PLEXION_NONBLOCKING
{
    const juce::ScopedNoDenormals noDenormals;

    // Bypassed or not, the host hears of the gestures and values waiting
    // for this block.
    tellWaitingGestures();
    hostListeners.handWaitingValues();
    updatePositionInfo();

    if (masterBypass->get() > 0.5f)
        return;

    // A block longer than the prepared size runs through the slots in chunks,
    // so no unit ever sees more samples than it was prepared for.
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        processChunk (buffer, midi, 0, 0);

    for (int start = 0; start < numSamples; start += blockSize)
        processChunk (buffer, midi, start, juce::jmin (blockSize, numSamples - start));
}

void PlexionAudioProcessor::processChunk (juce::AudioBuffer<float>& hostBuffer, juce::MidiBuffer& midi, int start, int length)
{
    const int hostChannels = hostBuffer.getNumChannels();
    auto* const* hostData = hostBuffer.getArrayOfWritePointers();

    const auto* mainBus = getBus (true, 0);
    const auto* sideBus = getBus (true, 1);
    const int mainInputChannels = mainBus != nullptr && mainBus->isEnabled() ? mainBus->getNumberOfChannels() : 0;
    const int sideChannels = sideBus != nullptr && sideBus->isEnabled() ? sideBus->getNumberOfChannels() : 0;
    const int outputChannels = getTotalNumOutputChannels();

    // The units were prepared for at most the output's channel count: a
    // stereo input into a mono output processes the first channel only.
    int mainChannels = juce::jmin (mainInputChannels, hostChannels);
    if (mainChannels > 1)
        mainChannels = juce::jmin (mainChannels, outputChannels);

    auto main = makeView (hostData, mainChannels, start, length);
    const int sideCount = juce::jlimit (0, juce::jmax (0, hostChannels - mainInputChannels), sideChannels);
    auto side = makeView (sideCount > 0 ? hostData + mainInputChannels : nullptr, sideCount, start, length);

    const bool widenMain = mainChannels == 1 && outputChannels > 1 && hostChannels > 1;
    if (widenMain)
    {
        widenedMain.copyFrom (0, 0, main, 0, 0, length);
        widenedMain.copyFrom (1, 0, main, 0, 0, length);
        main = makeView (widenedMain.getArrayOfWritePointers(), 2, 0, length);
    }

    if (isStandalone() && main.getNumChannels() >= 2)
    {
        widenedSide.copyFrom (0, 0, main, 1, 0, length);
        widenedSide.copyFrom (1, 0, main, 1, 0, length);
        side = makeView (widenedSide.getArrayOfWritePointers(), 2, 0, length);
        main.copyFrom (1, 0, main, 0, 0, length);
    }
    else if (side.getNumChannels() == 1 && length > 0)
    {
        widenedSide.copyFrom (0, 0, side, 0, 0, length);
        widenedSide.copyFrom (1, 0, side, 0, 0, length);
        side = makeView (widenedSide.getArrayOfWritePointers(), 2, 0, length);
    }

    zeroNonFiniteChannels (main);
    zeroNonFiniteChannels (side);

    for (int i = 0; i < numRunningUnits; ++i)
    {
        auto* unit = runningUnits[(size_t) i];
        unit->process (main, side, midi);
        unit->publishOutputs (length);
    }

    for (int ch = 0; ch < main.getNumChannels(); ++ch)
    {
        auto* data = main.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            data[i] = softClip (data[i]);
    }

    if (widenMain)
    {
        hostBuffer.copyFrom (0, start, main, 0, 0, length);
        hostBuffer.copyFrom (1, start, main, 1, 0, length);
    }

    if (isStandalone() && captureBuffer.isActive())
        captureBuffer.append (makeView (hostData, juce::jmin (2, hostChannels), start, length));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PlexionAudioProcessor(); }
