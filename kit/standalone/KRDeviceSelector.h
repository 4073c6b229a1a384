/*
 * Declares the selector that owns the optional device-type box and the settings panel for the
 * current type, and lays them out as a column whose height follows its contents.
 */
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "kit/KRComboBox.h"
#include "kit/standalone/AudioDeviceSettingsPanel.h"

// Lets the user pick the audio device type and, through an
// AudioDeviceSettingsPanel, the device and its settings.
class KRDeviceSelector : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    // The row height in pixels until setItemHeight is called; resized takes its gaps as a quarter
    // of it.
    static constexpr int defaultItemHeight = 24;

    KRDeviceSelector (juce::AudioDeviceManager& deviceManager, int minAudioInputChannels, int maxAudioInputChannels,
                      int minAudioOutputChannels, int maxAudioOutputChannels, bool showChannelsAsStereoPairs,
                      bool hideAdvancedOptionsWithButton);
    ~KRDeviceSelector() override;

    // Stores the height and lays everything out again at once.
    void setItemHeight (int newItemHeight);
    int getItemHeight() const noexcept { return itemHeight; }

    // The controls column: 0.3 and 0.7 of the width, rounded.
    juce::Range<int> getControlColumn() const { return AudioDeviceSettingsPanel::getControlColumn (getWidth()); }

    AudioDeviceSettingsPanel* getSettingsPanel() const noexcept { return settingsPanel.get(); }
    juce::ComboBox* getDeviceTypeBox() const noexcept { return deviceTypeDropDown.get(); }

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;

private:
    void updateDeviceType();
    void updateAllControls();

    std::unique_ptr<KRComboBox> deviceTypeDropDown;
    std::unique_ptr<juce::Label> deviceTypeDropDownLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> settingsPanel;
    // The type name the current panel was built for, compared with the manager's current type to
    // tell when the panel must be rebuilt.
    juce::String settingsPanelType;

    int itemHeight = defaultItemHeight;
    // Passed unchanged into each new panel's AudioDeviceSetupDetails.
    const int minOutputChannels, maxOutputChannels, minInputChannels, maxInputChannels;
    const bool showChannelsAsStereoPairs;
    const bool hideAdvancedOptionsWithButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRDeviceSelector)
};
