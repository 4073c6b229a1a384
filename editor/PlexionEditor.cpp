#include "editor/PlexionEditor.h"

#include "engine/PlexionAudioProcessor.h"

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p) : juce::AudioProcessorEditor (p), plexion (p) { setSize (1200, 600); }

PlexionEditor::~PlexionEditor() = default;

void PlexionEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202428));
    g.setColour (juce::Colours::white);
    g.setFont (24.0f);
    g.drawFittedText ("Plexion " + juce::String (JucePlugin_VersionString), getLocalBounds(), juce::Justification::centred, 1);
}
