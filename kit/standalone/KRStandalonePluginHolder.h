#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/PlexionAudioProcessor.h"

#include <atomic>
#include <memory>

// Runs the processor on an audio device outside any host: owns the processor,
// the device manager and the player between them, and keeps the device setup
// and the board in a property set from one launch to the next.
//
// With a KRSettingsFile, every change of the board (units, cables, values,
// programs) marks the settings as changed, so that its delayed save writes the
// board a few seconds later; the board is stored into "filterState" just
// before that save, on the message thread, and the save waits while a
// parameter gesture (a knob being dragged) is open. The processor's notices
// cost the thread that makes them an atomic exchange, and the first one after
// a store posts one message.
class KRStandalonePluginHolder : public juce::AudioIODeviceCallback,
                                 private juce::MultiTimer,
                                 private juce::Value::Listener,
                                 private juce::AudioProcessorListener,
                                 private PlexionAudioProcessor::CableObserver
{
public:
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    // settings may be null (nothing is stored); an owned one is deleted last.
    // The constructor builds the processor; init() opens the devices.
    KRStandalonePluginHolder (juce::PropertySet* settings, bool takeOwnershipOfSettings,
                              const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup = nullptr,
                              juce::Array<PluginInOuts> channelConfiguration = {}, bool autoOpenMidiDevices = false);
    ~KRStandalonePluginHolder() override;

    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);

    virtual void createPlugin();
    virtual void deletePlugin();

    // Writes the board into the settings as "filterState" (message thread).
    void savePluginState();
    // Writes the board and the device setup into the settings (message
    // thread), as closing the devices does.
    void storeSettings();

    // What the user should be told about the settings init() read (a refused
    // file or board, units left out, and where the settings as they were are
    // kept), and its title; empty when there is nothing to tell.
    const juce::String& getLoadWarning() const noexcept { return loadWarning; }
    const juce::String& getLoadWarningTitle() const noexcept { return loadWarningTitle; }

    // Stores the device setup and the board, then removes the holder's
    // callbacks from the device manager; the devices are closed.
    void closeAudioDevices();

    bool hasFeedbackPath() const noexcept { return feedbackPath; }
    int getNumInputChannels() const noexcept { return numInputs; }
    int getNumOutputChannels() const noexcept { return numOutputs; }

    PlexionAudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::PropertySet* getSettings() const noexcept { return settings.get(); }

    // Set to true to feed the processor silence instead of the device input;
    // true at first when the processor has inputs and outputs.
    juce::Value shouldMuteInput;

    // Device callbacks (the device's thread).
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

protected:
    // The MIDI inputs the system offers now, and switching one on or off in
    // the device manager.
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableMidiInputs();
    virtual void setMidiInputEnabled (const juce::MidiDeviceInfo& input, bool enabled);

private:
    enum TimerIds
    {
        midiInputTimer = 0,
        deviceRestartTimer = 1
    };

    // Saves the board on the message thread after the device has stopped.
    struct DeviceStopSaver : juce::AsyncUpdater
    {
        explicit DeviceStopSaver (KRStandalonePluginHolder& h) : holder (h) {}
        void handleAsyncUpdate() override { holder.savePluginState(); }
        KRStandalonePluginHolder& holder;
    };

    // Tells the settings of a board change, on the message thread.
    struct ChangeNotice : juce::AsyncUpdater
    {
        explicit ChangeNotice (KRStandalonePluginHolder& h) : holder (h) {}
        void handleAsyncUpdate() override { holder.boardChanged(); }
        KRStandalonePluginHolder& holder;
    };

    // The processor's notices, on any thread.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { noteChange(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { noteChange(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void cablesChanged() override { noteChange(); }
    void noteChange() noexcept;
    void boardChanged();
    bool isGestureOpen() const noexcept;
    void listenToProcessor (bool listen);

    void timerCallback (int timerId) override;
    void valueChanged (juce::Value& value) override;
    void updateChannelCounts();
    void storeDeviceSettings();
    void reloadPluginState();
    void checkMidiInputs();

    std::unique_ptr<juce::PropertySet, void (*) (juce::PropertySet*)> settings;
    std::unique_ptr<PlexionAudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;

    int numInputs = 0, numOutputs = 0;
    bool feedbackPath = false;
    std::atomic<bool> muteInput {false};
    juce::AudioBuffer<float> silentInput;

    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> preferredSetup;
    bool autoOpenMidi = false;
    juce::Array<juce::MidiDeviceInfo> lastMidiInputs;

    bool callbacksRegistered = false;
    juce::String loadWarning, loadWarningTitle;
    DeviceStopSaver deviceStopSaver {*this};
    ChangeNotice changeNotice {*this};
    std::atomic<bool> changeNoticed {false};
    // One flag per processor parameter: a gesture is open on it.
    std::unique_ptr<std::atomic<bool>[]> openGestures;
    int numGestureFlags = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRStandalonePluginHolder)
};
