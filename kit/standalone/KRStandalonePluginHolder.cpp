#include "kit/standalone/KRStandalonePluginHolder.h"

#include "engine/Base64Text.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "kit/standalone/KRSettingsFile.h"

namespace
{
void deleteSettings (juce::PropertySet* s) { delete s; }
void keepSettings (juce::PropertySet*) {}
} // namespace

KRStandalonePluginHolder::KRStandalonePluginHolder (juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings,
                                                    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                    juce::Array<PluginInOuts> channels, bool autoOpenMidiDevices)
    : settings (settingsToUse, takeOwnershipOfSettings ? &deleteSettings : &keepSettings),
      channelConfiguration (std::move (channels)), autoOpenMidi (autoOpenMidiDevices)
{
    if (preferredSetupOptions != nullptr)
        preferredSetup = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    createPlugin();

    // The board goes into the settings just before their delayed save, unless
    // a knob is being dragged: the gesture's end counts as a change again.
    if (auto* file = dynamic_cast<KRSettingsFile*> (settings.get()))
        file->onSaveDue = [this]
        {
            if (isGestureOpen())
                return false;
            savePluginState();
            return true;
        };

    // With a path from the input to the output, the input starts muted until
    // the user chooses otherwise: a microphone near the speakers would howl.
    shouldMuteInput.addListener (this);
    shouldMuteInput = feedbackPath;
    muteInput.store (feedbackPath);
}

KRStandalonePluginHolder::~KRStandalonePluginHolder()
{
    if (auto* file = dynamic_cast<KRSettingsFile*> (settings.get()))
        file->onSaveDue = nullptr;
    stopTimer (midiInputTimer);
    stopTimer (deviceRestartTimer);

    // The board is written while the processor still exists.
    savePluginState();
    deletePlugin();
    closeAudioDevices();
    shouldMuteInput.removeListener (this);
}

//==============================================================================
void KRStandalonePluginHolder::createPlugin()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto newProcessor = std::make_unique<PlexionAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    deletePlugin();
    processor = std::move (newProcessor);

    for (bool isInput : {true, false})
        for (int bus = 1; bus < processor->getBusCount (isInput); ++bus)
            processor->setChannelLayoutOfBus (isInput, bus, juce::AudioChannelSet::disabled());

    processor->setRateAndBufferSizeDetails (44100.0, 128);
    updateChannelCounts();
    listenToProcessor (true);
}

void KRStandalonePluginHolder::deletePlugin()
{
    if (processor == nullptr)
        return;

    listenToProcessor (false);
    changeNotice.cancelPendingUpdate();

    // setProcessor takes the player's lock and releases a processor it prepared.
    if (player.getCurrentProcessor() == processor.get())
        player.setProcessor (nullptr);

    processor.reset();
}

void KRStandalonePluginHolder::listenToProcessor (bool listen)
{
    if (listen)
    {
        numGestureFlags = processor->getParameters().size();
        openGestures = std::make_unique<std::atomic<bool>[]> ((size_t) numGestureFlags);
        for (int i = 0; i < numGestureFlags; ++i)
            openGestures[(size_t) i].store (false);
        processor->addListener (this);
        processor->setCableObserver (this);
    }
    else
    {
        processor->setCableObserver (nullptr);
        processor->removeListener (this);
        for (int i = 0; i < numGestureFlags; ++i)
            openGestures[(size_t) i].store (false);
    }
}

void KRStandalonePluginHolder::noteChange() noexcept
{
    // One message per store, however many notices come meanwhile.
    if (!changeNoticed.exchange (true, std::memory_order_acq_rel))
        changeNotice.triggerAsyncUpdate();
}

void KRStandalonePluginHolder::boardChanged()
{
    changeNoticed.store (false, std::memory_order_release);
    if (auto* file = dynamic_cast<KRSettingsFile*> (settings.get()))
        file->markChanged();
}

void KRStandalonePluginHolder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // A unit's own writing (CVWriter) holds no save back: only a control the
    // user holds does, and the save then stores the values as they are.
    if (PlexionAudioProcessor::isUnitGestureOnThisThread())
        return;
    if (juce::isPositiveAndBelow (index, numGestureFlags))
        openGestures[(size_t) index].store (true);
}

void KRStandalonePluginHolder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (PlexionAudioProcessor::isUnitGestureOnThisThread())
        return;
    if (juce::isPositiveAndBelow (index, numGestureFlags))
        openGestures[(size_t) index].store (false);
    noteChange();
}

bool KRStandalonePluginHolder::isGestureOpen() const noexcept
{
    for (int i = 0; i < numGestureFlags; ++i)
        if (openGestures[(size_t) i].load())
            return true;
    return false;
}

void KRStandalonePluginHolder::updateChannelCounts()
{
    const auto mainBusChannels = [this] (bool isInput)
    {
        auto* bus = processor->getBus (isInput, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    };

    numInputs = channelConfiguration.isEmpty() ? mainBusChannels (true) : (int) channelConfiguration[0].numIns;
    numOutputs = channelConfiguration.isEmpty() ? mainBusChannels (false) : (int) channelConfiguration[0].numOuts;
    feedbackPath = numInputs > 0 && numOutputs > 0;
}

//==============================================================================
void KRStandalonePluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);
    callbacksRegistered = true;

    std::unique_ptr<juce::XmlElement> savedState;
    if (settings != nullptr)
    {
        savedState = KRSettingsFile::readXmlValue (*settings, "audioSetup");
        shouldMuteInput = settings->getBoolValue ("shouldMuteInput", feedbackPath);
        // Value listeners hear of the change asynchronously: the first blocks
        // must already be muted.
        muteInput.store ((bool) shouldMuteInput.getValue());
    }

    deviceManager.initialise (enableAudioInput ? numInputs : 0, numOutputs, savedState.get(), true, preferredDefaultDeviceName,
                              preferredSetup.get());

    reloadPluginState();
    // What the reading itself changed is what the settings hold already.
    changeNotice.cancelPendingUpdate();
    changeNoticed.store (false);
    player.setProcessor (processor.get());

    if (autoOpenMidi)
        startTimer (midiInputTimer, 500);
}

void KRStandalonePluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    auto* file = dynamic_cast<KRSettingsFile*> (settings.get());
    // A settings file that could not be read is told, with where it is kept.
    const auto tellRefusal = [this, file] (const juce::String& what)
    {
        loadWarningTitle = "Settings could not be read";
        if (loadWarning.isNotEmpty())
            loadWarning << "\n\n";
        loadWarning << what;
        if (file != nullptr)
            if (const auto where = file->describeRefusal(); where.isNotEmpty())
                loadWarning << "\n\n" << where;
    };
    if (file != nullptr && file->wasRefused())
        tellRefusal ("The settings in " + file->getFile().getFullPathName() + " could not be read; Plexion starts with " +
                     (settings->getAllProperties().size() > 0 ? "what could be taken from them." : "its default settings."));

    const auto stored = settings->getValue ("filterState");
    if (stored.isEmpty())
        return;

    // The text is bounded before anything is allocated, and the bytes are
    // checked before the board is touched.
    juce::MemoryBlock data;
    StateReader::Board board;
    if (Base64Text::decode (stored, (size_t) StateReader::maxStateSize, data) &&
        StateReader::read (data.getData(), (int) data.getSize(), board).wasOk())
    {
        // Units the board cannot take (a kind this version does not know, or
        // no place on the board) would be gone at the next save: the file
        // that holds them is kept aside before the rest is loaded, and the
        // user is told.
        if (const auto left = board.numUnknownKinds + board.numBadSlots; left > 0)
        {
            const auto leftOut = juce::String (left) + (left == 1 ? " unit" : " units") +
                                 " of the stored board cannot be loaded by this version of Plexion (a kind it does not "
                                 "know, or no place on the board) and " +
                                 (left == 1 ? "is" : "are") + " left out; the other units are loaded.";
            if (file != nullptr)
                file->keepRefusedCopy();
            if (loadWarning.isEmpty())
            {
                loadWarningTitle = "Units left out";
                loadWarning = leftOut;
                if (file != nullptr)
                    if (const auto where = file->describeRefusal(); where.isNotEmpty())
                        loadWarning << "\n\n" << where;
            }
            else
            {
                loadWarning << "\n\n" << leftOut;
            }
        }
        processor->setStateInformation (data.getData(), (int) data.getSize());
        return;
    }

    // Refused: the processor keeps its empty board, and the file that held
    // the refused board is kept aside before a save writes over it.
    settings->removeValue ("filterState");
    if (file != nullptr)
    {
        const bool told = file->wasRefused();
        file->keepRefusedCopy();
        if (!told)
            tellRefusal ("The board stored in the settings in " + file->getFile().getFullPathName() +
                         " could not be read; Plexion starts with an empty board.");
    }
}

void KRStandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
}

void KRStandalonePluginHolder::storeDeviceSettings()
{
    if (settings == nullptr)
        return;

    auto xml = deviceManager.createStateXml();
    settings->setValue ("audioSetup", xml.get());
    settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
}

void KRStandalonePluginHolder::storeSettings()
{
    savePluginState();
    storeDeviceSettings();
}

void KRStandalonePluginHolder::closeAudioDevices()
{
    if (!callbacksRegistered)
        return;

    storeSettings();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    callbacksRegistered = false;
}

//==============================================================================
void KRStandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (deviceManager.getCurrentAudioDeviceType() == "ASIO")
        startTimer (deviceRestartTimer, 10);

    const auto channels = device->getActiveInputChannels().countNumberOfSetBits();
    const auto samples = device->getCurrentBufferSizeSamples();
    if (channels != silentInput.getNumChannels() || samples != silentInput.getNumSamples())
        silentInput.setSize (channels, samples);
    silentInput.clear();

    player.audioDeviceAboutToStart (device);

    // The player swaps its output under its own lock, and only when it changed.
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void KRStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                                 float* const* outputChannelData, int numOutputChannels,
                                                                 int numSamples,
                                                                 const juce::AudioIODeviceCallbackContext& context)
{
    if (!muteInput.load())
    {
        player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                                                 numSamples, context);
        return;
    }

    // A device may deliver a longer block than it announced: the player then
    // gets no input channels at all, which it also turns into silence.
    const bool silentFits = numSamples <= silentInput.getNumSamples() && numInputChannels <= silentInput.getNumChannels();
    silentInput.clear();
    player.audioDeviceIOCallbackWithContext (silentFits ? silentInput.getArrayOfReadPointers() : nullptr,
                                             silentFits ? numInputChannels : 0, outputChannelData, numOutputChannels, numSamples,
                                             context);
}

void KRStandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    silentInput.setSize (0, 0);
    deviceStopSaver.triggerAsyncUpdate();
}

//==============================================================================
void KRStandalonePluginHolder::timerCallback (int timerId)
{
    if (timerId == midiInputTimer)
    {
        checkMidiInputs();
    }
    else if (timerId == deviceRestartTimer)
    {
        deviceManager.closeAudioDevice();
        deviceManager.restartLastAudioDevice();
        stopTimer (deviceRestartTimer);
    }
}

juce::Array<juce::MidiDeviceInfo> KRStandalonePluginHolder::getAvailableMidiInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

void KRStandalonePluginHolder::setMidiInputEnabled (const juce::MidiDeviceInfo& input, bool enabled)
{
    deviceManager.setMidiInputDeviceEnabled (input.identifier, enabled);
}

void KRStandalonePluginHolder::checkMidiInputs()
{
    const auto inputs = getAvailableMidiInputs();
    if (inputs == lastMidiInputs)
        return;

    for (const auto& old : lastMidiInputs)
        if (!inputs.contains (old))
            setMidiInputEnabled (old, false);

    for (const auto& input : inputs)
        if (!lastMidiInputs.contains (input))
            setMidiInputEnabled (input, true);

    lastMidiInputs = inputs;
}

void KRStandalonePluginHolder::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (shouldMuteInput))
        muteInput.store ((bool) value.getValue());
}
