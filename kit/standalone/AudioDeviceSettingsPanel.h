#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "kit/KRComboBox.h"
#include "kit/KRTextButton.h"

// What a settings panel may change on its device manager.
struct AudioDeviceSetupDetails
{
    juce::AudioDeviceManager* manager = nullptr;
    int minNumInputChannels = 0, maxNumInputChannels = 0;
    int minNumOutputChannels = 0, maxNumOutputChannels = 0;
    bool useStereoPairs = false;
};

// Shows the device manager's input level, polled 20 times a second.
class SimpleDeviceManagerInputLevelMeter : public juce::Component, public juce::Timer
{
public:
    explicit SimpleDeviceManagerInputLevelMeter (juce::AudioDeviceManager& manager);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    juce::AudioDeviceManager::LevelMeter::Ptr levelGetter;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleDeviceManagerInputLevelMeter)
};

// The settings of one audio device type: devices, channels, sample rate,
// buffer size, test tone, control panel and reset. Lives inside a
// KRDeviceSelector, which gives it its row height.
class AudioDeviceSettingsPanel : public juce::Component, public juce::ChangeListener
{
public:
    AudioDeviceSettingsPanel (juce::AudioIODeviceType& type, const AudioDeviceSetupDetails& setup,
                              bool hideAdvancedOptionsWithButton);
    ~AudioDeviceSettingsPanel() override;

    // The controls column: 0.3 and 0.7 of the width, rounded.
    static juce::Range<int> getControlColumn (int width);

    // The text of the empty choice in every device box.
    static juce::String getNoDeviceText();

    void resized() override;
    void updateAllControls();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Reports a device change that failed; shows an alert unless replaced.
    std::function<void (const juce::String& title, const juce::String& message)> onDeviceError;

    // One row per input or output channel of the current device, with a tick
    // that switches the channel (or the pair of channels) on and off.
    class ChannelSelectorListBox : public juce::ListBox, public juce::ListBoxModel
    {
    public:
        enum BoxType
        {
            audioInputType,
            audioOutputType
        };

        ChannelSelectorListBox (const AudioDeviceSetupDetails& setup, BoxType type, const juce::String& noItemsText);

        void refresh();
        int getBestHeight (int maxHeight);
        const juce::StringArray& getItems() const noexcept { return items; }

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int row) override;
        void paint (juce::Graphics& g) override;

        // Switches channel index in chans, keeping between minNumber and
        // maxNumber channels on.
        static void flipBit (juce::BigInteger& chans, int index, int minNumber, int maxNumber);
        static juce::String getNameForChannelPair (const juce::String& name1, const juce::String& name2);

    private:
        void flipEnablement (int row);
        bool isRowEnabled (int row) const;
        int getTickX() const { return getRowHeight(); }

        const AudioDeviceSetupDetails setup;
        const BoxType type;
        const juce::String noItemsMessage;
        juce::StringArray items;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelSelectorListBox)
    };

    // For tests and the selector's layout.
    ChannelSelectorListBox* getOutputChannelList() const noexcept { return outputChanList.get(); }
    ChannelSelectorListBox* getInputChannelList() const noexcept { return inputChanList.get(); }
    juce::ComboBox* getOutputDeviceBox() const noexcept { return outputDeviceDropDown.get(); }
    juce::ComboBox* getInputDeviceBox() const noexcept { return inputDeviceDropDown.get(); }
    juce::ComboBox* getSampleRateBox() const noexcept { return sampleRateDropDown.get(); }
    juce::ComboBox* getBufferSizeBox() const noexcept { return bufferSizeDropDown.get(); }

private:
    int getItemHeight() const;
    void updateConfig (bool updateOutputDevice, bool updateInputDevice, bool updateSampleRate, bool updateBufferSize);
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void updateChannelLists (juce::AudioIODevice& device);
    void updateSampleRateComboBox (juce::AudioIODevice& device);
    void updateBufferSizeComboBox (juce::AudioIODevice& device);
    void updateControlPanelButton();
    void updateResetButton();
    void showCorrectDeviceName (juce::ComboBox* box, bool isInput);
    void addNamesToDeviceBox (juce::ComboBox& box, bool isInputs);
    void showDeviceUIPanel();
    void resetDevice();
    void toggleAdvancedSettings();
    int getLowestY() const;

    juce::AudioIODeviceType& type;
    const AudioDeviceSetupDetails setup;

    std::unique_ptr<KRComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown, bufferSizeDropDown;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel, inputChanLabel,
        outputChanLabel;
    std::unique_ptr<KRTextButton> testButton;
    std::unique_ptr<SimpleDeviceManagerInputLevelMeter> inputLevelMeter;
    std::unique_ptr<KRTextButton> showUIButton, showAdvancedSettingsButton, resetDeviceButton;
    std::unique_ptr<ChannelSelectorListBox> outputChanList, inputChanList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSettingsPanel)
};
