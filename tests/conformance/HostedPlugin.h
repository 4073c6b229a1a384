#pragma once

// Loads the built plug-ins the way a host does and talks to them only through
// JUCE's format wrappers: no code of the plug-in is linked in here.

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

namespace conformance
{
enum class Format
{
    vst3,
    vst2
};

const char* formatName (Format format);

// The deliverable in the build tree.
juce::File artefactFor (Format format);

std::unique_ptr<juce::AudioPluginFormat> makePluginFormat (Format format);

// Scans the deliverable; fails the calling test when it holds no plug-in.
juce::PluginDescription describe (Format format);

// Scans and instantiates, as a host does when it inserts the plug-in.
std::unique_ptr<juce::AudioPluginInstance> instantiate (Format format, double sampleRate = 44100.0, int blockSize = 512);

// The host parameter with the plug-in's own id ("0" .. "299", "master_bypass"),
// found through the format's parameter id scheme, or null.
juce::AudioProcessorParameter* findParameter (Format format, juce::AudioPluginInstance& instance, const juce::String& id);

// The plug-in's own state bytes inside the container the hosting layer reads
// and writes (a VST3 component stream, a VST2 bank chunk), and back.
juce::MemoryBlock wrapState (Format format, const juce::MemoryBlock& pluginState);
juce::MemoryBlock unwrapState (Format format, const juce::MemoryBlock& hostState);

// Restores or saves the plug-in's own bytes through the hosted instance.
void restorePluginState (Format format, juce::AudioPluginInstance& instance, const juce::MemoryBlock& pluginState);
juce::MemoryBlock savePluginState (Format format, juce::AudioPluginInstance& instance);

// JUCE's VST2 host side fills the time information it hands the plug-in only
// while it processes a block itself: tests that drive the VST2 entry points
// directly let it process one empty block first.
void primeVst2HostTime (juce::AudioPluginInstance& instance);

// Lets the wrappers deliver what they queued for the message thread.
void pumpMessages (int milliseconds = 20);

//==============================================================================
// The plug-in's state format, written here independently: "VC2!", the 32-bit
// little-endian text length, the UTF-8 XML text and a zero byte.
juce::MemoryBlock makeBinaryXml (const juce::String& xmlText);

// Returns the XML text of state bytes, or an empty string when the bytes are
// not in that form (wrong magic, length or terminator).
juce::String readBinaryXml (const juce::MemoryBlock& bytes);

// A document with the root "Plexion", the given PARAM values and the given
// unit elements inside "nodes".
juce::String makeStateXml (const std::map<juce::String, float>& paramValues, const juce::String& nodesContent = {});

// A complete "Gain" unit element for the given slot with the given values.
juce::String makeGainNodeXml (int slot, double pan, double gain, double invert);

// Points PLEXION_DATA_DIR at a fresh temporary folder for its lifetime.
struct ScopedDataFolder
{
    ScopedDataFolder();
    ~ScopedDataFolder();

    juce::File folder;
    juce::String previous;
};

// The plug-in's final soft clip, from the outside: |x| > 2 gives x / (|x| + 1).
inline float softClip (float x) { return std::abs (x) > 2.0f ? x / (std::abs (x) + 1.0f) : x; }

} // namespace conformance
