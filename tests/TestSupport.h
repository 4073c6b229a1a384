#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/PlexionAudioProcessor.h"

// Points PLEXION_DATA_DIR at a fresh temporary folder for its lifetime.
struct TempDataFolder
{
    TempDataFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("plexion-test", "", false))
    {
        folder.createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("PLEXION_DATA_DIR", {});
        setenv ("PLEXION_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempDataFolder()
    {
        if (previous.isEmpty())
            unsetenv ("PLEXION_DATA_DIR");
        else
            setenv ("PLEXION_DATA_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;
    juce::String previous;
};

// Processes one block of the given buffer (host layout: main channels first,
// then side-chain channels) through the processor, with the callback lock held
// as a format wrapper does.
inline void runBlock (PlexionAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const juce::ScopedLock sl (p.getCallbackLock());
    p.processBlock (buffer, midi);
}

// A play head whose position the test sets.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
