#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "kit/KRTextButton.h"
#include "kit/standalone/KRDeviceSelector.h"

class KRStandalonePluginHolder;

// The audio settings overlay: dims everything beneath it and shows, in a
// 440 x 550 box in its middle, a title, the mute-input toggle (when the
// processor has inputs and outputs), the device selector and a close button.
class KRSettingsComponent : public juce::Component
{
public:
    static constexpr int boxWidth = 440, boxHeight = 550;

    // maxAudioInputChannels / maxAudioOutputChannels bound the device selector.
    KRSettingsComponent (KRStandalonePluginHolder& holder, int maxAudioInputChannels, int maxAudioOutputChannels);
    ~KRSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> getBox() const;

    // Called when the close button is clicked.
    std::function<void()> onClose;

    KRDeviceSelector& getDeviceSelector() noexcept { return deviceSelector; }
    juce::Label& getTitle() noexcept { return titleLabel; }
    juce::ToggleButton& getMuteToggle() noexcept { return muteToggle; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    KRTextButton& getCloseButton() noexcept { return closeButton; }

private:
    KRStandalonePluginHolder& owner;
    KRDeviceSelector deviceSelector;
    juce::Label titleLabel, muteLabel;
    juce::ToggleButton muteToggle;
    juce::Viewport viewport;
    KRTextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRSettingsComponent)
};
