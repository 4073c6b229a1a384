#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "kit/KRTextButton.h"

class KRStandalonePluginHolder;
class KRSettingsComponent;

// The application window's content: a bar with the audio device status and
// the settings button above the processor's editor; the settings overlay
// covers both while it is open.
class PXStandaloneContent : public juce::Component,
                            private juce::ChangeListener,
                            private juce::ComponentListener,
                            private juce::Value::Listener
{
public:
    static constexpr int barHeight = 32;

    explicit PXStandaloneContent (KRStandalonePluginHolder& holder);
    ~PXStandaloneContent() override;

    void showSettings();
    void hideSettings();
    bool isShowingSettings() const noexcept { return settings != nullptr; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void updateStatus();
    void fitToEditor();

    KRStandalonePluginHolder& holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;
    juce::Label status;
    KRTextButton settingsButton;
    std::unique_ptr<KRSettingsComponent> settings;
    juce::Image editorSnapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PXStandaloneContent)
};

// The standalone application's one window. Owns the holder (and so the
// processor and the audio devices); the board is stored when it closes.
class PXStandaloneWindow : public juce::DocumentWindow
{
public:
    explicit PXStandaloneWindow (juce::PropertySet* settings);
    ~PXStandaloneWindow() override;

    void closeButtonPressed() override;

    // Writes the board and the device setup into the settings.
    void storeSettings();

private:
    std::unique_ptr<KRStandalonePluginHolder> holder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PXStandaloneWindow)
};
