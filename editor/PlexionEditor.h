#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PlexionAudioProcessor;

// The plug-in's editor window.
class PlexionEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlexionEditor (PlexionAudioProcessor& processor);
    ~PlexionEditor() override;

    void paint (juce::Graphics& g) override;

private:
    PlexionAudioProcessor& plexion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexionEditor)
};
