/*
 * Turns the two plug-in builds into something tests can drive through the JUCE hosting classes. It
 * locates and scans the built artefact for each format, creates instances, and maps parameter ids
 * to each format's own scheme. It converts plug-in state to and from the container each wrapper
 * uses: base64 inside XML for VST3, and a chunk in a bank for VST2. It also builds the state XML
 * and the binary XML that tests feed in, and it gives each test a private data folder through an
 * environment variable.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace conformance
{
namespace
{
constexpr const char* jucePrivateDataMagic = "JUCEPrivateData";

// The ids the VST3 wrapper gives parameters: the hash of the parameter's own
// id with the top bit cleared.
juce::String vst3ParameterId (const juce::String& id) { return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu); }

// `writeIntBigEndian` is used for every header field, as the bank format stores them big-endian.
void writeBigEndian (juce::MemoryOutputStream& out, juce::int32 value) { out.writeIntBigEndian (value); }
} // namespace

const char* formatName (Format format) { return format == Format::vst3 ? "VST3" : "VST2"; }

juce::File artefactFor (Format format) { return juce::File (format == Format::vst3 ? PLEXION_VST3_PATH : PLEXION_VST2_PATH); }

std::unique_ptr<juce::AudioPluginFormat> makePluginFormat (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::VSTPluginFormat>();
}

juce::PluginDescription describe (Format format)
{
    auto pluginFormat = makePluginFormat (format);
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile (found, artefactFor (format).getFullPathName());
    // A non-fatal check: with zero matches the test goes on with an empty description, and with
    // several it uses the first.
    EXPECT_EQ (found.size(), 1) << "scanning " << artefactFor (format).getFullPathName();
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (Format format, double sampleRate, int blockSize)
{
    auto pluginFormat = makePluginFormat (format);
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile (found, artefactFor (format).getFullPathName());
    if (found.isEmpty())
    {
        // Records the failure and returns null, so callers must check before using the instance.
        ADD_FAILURE() << "no plug-in found in " << artefactFor (format).getFullPathName();
        return nullptr;
    }

    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter (Format format, juce::AudioPluginInstance& instance, const juce::String& id)
{
    // VST2 has no parameter ids: the index is the id, in the plug-in's order
    // ("0" .. "299", then "master_bypass").
    const auto wanted =
        format == Format::vst3 ? vst3ParameterId (id) : juce::String (id == "master_bypass" ? 300 : id.getIntValue());

    // Parameters that are not HostedAudioProcessorParameter carry no id and are skipped. Null
    // comes back when nothing matches.
    for (auto* p : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (withId->getParameterID() == wanted)
                return p;
    return nullptr;
}

juce::MemoryBlock wrapState (Format format, const juce::MemoryBlock& pluginState)
{
    if (format == Format::vst3)
    {
        juce::XmlElement state ("VST3PluginState");
        // The plug-in bytes travel as base64 text under the IComponent child.
        state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (state, result);
        return result;
    }

    // A VST2 bank holding one opaque chunk ("CcnK" ... "FBCh"): the header of
    // 156 bytes, the chunk size, the chunk.
    juce::MemoryOutputStream out;
    // The header is 4+4+4+4+4+4+4+128 = 156 bytes, so the size sits at offset 156 and the chunk
    // starts at 160, where unwrapState reads them.
    out.write ("CcnK", 4);
    writeBigEndian (out, 0);
    out.write ("FBCh", 4);
    writeBigEndian (out, 1);
    writeBigEndian (out, 0);
    writeBigEndian (out, 0);
    writeBigEndian (out, 1);
    out.writeRepeatedByte (0, 128);
    writeBigEndian (out, (juce::int32) pluginState.getSize());
    out.write (pluginState.getData(), pluginState.getSize());
    out.writeRepeatedByte (0, 8);
    return out.getMemoryBlock();
}

juce::MemoryBlock unwrapState (Format format, const juce::MemoryBlock& hostState)
{
    if (format == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr || !xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
            return {};

        juce::MemoryBlock component;
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

        // The VST3 wrapper appends its own data to the plug-in's bytes:
        // an int64 zero, a value tree, the tree's size as int64 and a magic.
        const auto magicSize = std::strlen (jucePrivateDataMagic);
        const auto size = component.getSize();
        // Checks the size first so that the memcmp cannot read before the block. The 16 bytes are
        // the two int64 fields.
        if (size >= magicSize + 16 &&
            std::memcmp ((const char*) component.getData() + size - magicSize, jucePrivateDataMagic, magicSize) == 0)
        {
            juce::int64 privateSize = 0;
            // The tree size is read in host byte order, from the 8 bytes just before the magic.
            std::memcpy (&privateSize, (const char*) component.getData() + size - magicSize - 8, 8);
            // Strips the magic, the size field, the tree and the leading zero int64. For example,
            // 200 bytes with a 15-byte magic and a 40-byte tree leave 200-15-8-40-8 = 129 bytes. A
            // negative result leaves the bytes as they are.
            const auto pluginSize = (juce::int64) size - (juce::int64) magicSize - 8 - privateSize - 8;
            if (pluginSize >= 0)
                component.setSize ((size_t) pluginSize);
        }
        return component;
    }

    // 156 bytes of header plus the 4-byte chunk size.
    constexpr size_t headerSize = 160;
    if (hostState.getSize() < headerSize || std::memcmp (hostState.getData(), "CcnK", 4) != 0 ||
        std::memcmp ((const char*) hostState.getData() + 8, "FBCh", 4) != 0)
        return {};

    const auto* bytes = (const juce::uint8*) hostState.getData();
    const auto chunkSize = (size_t) juce::ByteOrder::bigEndianInt (bytes + 156);
    // Rejects a size that runs past the end of the bank instead of reading beyond it.
    if (headerSize + chunkSize > hostState.getSize())
        return {};
    return juce::MemoryBlock (bytes + headerSize, chunkSize);
}

void restorePluginState (Format format, juce::AudioPluginInstance& instance, const juce::MemoryBlock& pluginState)
{
    const auto wrapped = wrapState (format, pluginState);
    instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    // Lets messages posted on the message thread during the restore run before the caller
    // continues.
    pumpMessages();
}

juce::MemoryBlock savePluginState (Format format, juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    return unwrapState (format, hostState);
}

void primeVst2HostTime (juce::AudioPluginInstance& instance)
{
    // Processes one silent 64-sample block on 4 channels at 48 kHz, then releases resources. The
    // instance is left unprepared.
    instance.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (4, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

//==============================================================================
juce::MemoryBlock makeBinaryXml (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    const auto text = xmlText.toUTF8();
    // sizeInBytes counts the terminating null, so it is subtracted here and written separately
    // below.
    const auto length = (juce::uint32) text.sizeInBytes() - 1;
    out.writeInt ((int) length); // little-endian
    out.write (text.getAddress(), length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String readBinaryXml (const juce::MemoryBlock& bytes)
{
    // 9 bytes is the least possible size: a 4-byte magic, a 4-byte length and the trailing null.
    if (bytes.getSize() < 9 || std::memcmp (bytes.getData(), "VC2!", 4) != 0)
        return {};
    const auto* data = (const juce::uint8*) bytes.getData();
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (data + 4);
    // The size must match exactly. For example, "<a/>" gives 4 + 4 + 4 + 1 = 13 bytes, and any
    // trailing bytes cause rejection.
    if (length + 9 != bytes.getSize() || data[8 + length] != 0)
        return {};
    return juce::String::fromUTF8 ((const char*) data + 8, (int) length);
}

juce::String makeStateXml (const std::map<juce::String, float>& paramValues, const juce::String& nodesContent)
{
    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion>");
    // The std::map writes the PARAM elements sorted by id, whatever order the caller filled it in.
    for (const auto& [id, value] : paramValues)
        xml << "<PARAM id=\"" << id << "\" value=\"" << juce::String (value) << "\"/>";
    xml << "<nodes>" << nodesContent << "</nodes></Plexion>";
    return xml;
}

juce::String makeGainNodeXml (int slot, double pan, double gain, double invert)
{
    // Each call creates fresh jack ids, so two nodes made by this function never share ids.
    const auto jackId = [] { return juce::Uuid().toString(); };
    const auto gainJack = jackId(), panJack = jackId();

    const auto param =
        [] (const char* name, const juce::String& modId, const char* min, const char* max, const char* def, double value)
    {
        return juce::String ("<") + name + " p_id=\"-1\" p_mod_id=\"" + modId + "\" p_min=\"" + min + "\" p_max=\"" + max +
               "\" p_default=\"" + def + "\" p_skew_factor=\"0.0\" p_skew_mag=\"1.0\" p_midi_num=\"-1\"" +
               " p_midi_evt_type=\"-1\" p_value=\"" + juce::String (value) + "\"/>";
    };
    const auto jack = [] (const char* name, const juce::String& id)
    { return juce::String ("<") + name + " i_id=\"" + id + "\" i_is_audio=\"0\" i_is_input=\"1\" i_connected_to=\"-1\"/>"; };

    return juce::String ("<Gain node_slot=\"") + juce::String (slot) + "\"><params>" +
           param ("pan", panJack, "-1.0", "1.0", "0.0", pan) + param ("gain", gainJack, "0", "2", "1.0", gain) +
           param ("invert", {}, "0.0", "1.0", "0.0", invert) + "</params><io>" + jack ("gain", gainJack) + jack ("pan", panJack) +
           "</io></Gain>";
}

//==============================================================================
// A unique name: ctest runs the tests as parallel processes, and a folder two
// of them shared would be deleted under one by the other.
ScopedDataFolder::ScopedDataFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("plexion-conformance-" + juce::Uuid().toDashedString()))
{
    // Created before the variable is set, so the plug-in finds an existing folder.
    folder.createDirectory();
    previous = juce::SystemStats::getEnvironmentVariable ("PLEXION_DATA_DIR", {});
    setenv ("PLEXION_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
}

ScopedDataFolder::~ScopedDataFolder()
{
    // A variable that was previously unset, or set to an empty value, ends up unset.
    if (previous.isEmpty())
        unsetenv ("PLEXION_DATA_DIR");
    else
        setenv ("PLEXION_DATA_DIR", previous.toRawUTF8(), 1);
    // Removed after the variable is restored, and deleted along with anything the plug-in wrote
    // into it.
    folder.deleteRecursively();
}

} // namespace conformance
