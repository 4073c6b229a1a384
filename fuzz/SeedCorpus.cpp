// The seed corpora: boards saved by the program itself, unit presets of every
// kind, a settings file as the standalone writes it, typed values. Jack ids
// are numbered in order of appearance, so that writing the seeds again
// changes only the files whose content changed.

#include "FuzzHarnesses.h"

#include "engine/PlexionAudioProcessor.h"
#include "engine/UnitPresetFormat.h"
#include "testing/TestBoards.h"

namespace fuzz
{
namespace
{
juce::MemoryBlock saveBoard (const BoardLayout& units, bool patch)
{
    PlexionAudioProcessor p;
    placeLayout (p, units);
    if (patch)
        patchEveryOutput (p);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return renumberJackIds (block);
}

// As many units of one kind as fit on the board, row by row.
BoardLayout fullBoardOf (int type)
{
    BoardLayout units;
    const int width = unitKinds[(size_t) type].width;
    for (int row = 0; row < numBoardRows; ++row)
        for (int column = 0; column + width <= numBoardColumns; column += width)
            units.push_back ({type, row * numBoardColumns + column});
    return units;
}

bool write (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (data, size);
}
} // namespace

bool makeSeeds (const juce::File& folder)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto dataRoot = juce::File::createTempFile ("plexion-seeds");
    dataRoot.createDirectory();
    setenv ("PLEXION_DATA_DIR", dataRoot.getFullPathName().toRawUTF8(), 1);

    bool ok = true;
    const auto board = [&] (const char* name, const juce::MemoryBlock& state)
    {
        ok &= write (folder.getChildFile ("state").getChildFile (name), state.getData(), state.getSize());
        ok &= write (folder.getChildFile ("pxpat").getChildFile (name), state.getData(), state.getSize());
    };

    const auto small = saveBoard ({{getUnitTypeIndex ("Gain"), 0}, {getUnitTypeIndex ("LFO"), 2}}, true);
    board ("empty", saveBoard ({}, false));
    board ("gain-lfo", small);
    const auto everyKind = everyKindBoards();
    for (int b = 0; b < (int) everyKind.size(); ++b)
        board (boardFileName ("every-kind", b).toRawUTF8(), saveBoard (everyKind[(size_t) b], true));
    for (const char* kind : {"Pressure", "Palette", "Dispatcher", "kalMuro"})
        board ((juce::String ("full-") + kind).toRawUTF8(), saveBoard (fullBoardOf (getUnitTypeIndex (kind)), true));

    for (const auto& kind : unitKinds)
    {
        const auto preset = renumberJackIds (UnitPresetFormat::write (kind.createDefaultState()));
        ok &= write (folder.getChildFile ("pxp").getChildFile (kind.name), preset.getData(), preset.getSize());
    }

    // A settings file as the standalone writes it: the device set-up as XML,
    // the mute switch and the board.
    {
        const auto file = folder.getChildFile ("settings").getChildFile ("standalone");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "Built-in Audio & \"Speakers\"");
        setup.setAttribute ("sampleRate", 48000.0);
        setup.setAttribute ("bufferSize", 256);
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("filterState", small.toBase64Encoding());
        ok &= settings.save();

        // Files that carry the board beside damage elsewhere: the board alone,
        // a tail cut off inside it, and a neighbour nested too deep.
        juce::MemoryBlock written;
        ok &= file.loadFileAsData (written);
        const auto text = written.toString();
        const auto value = "<VALUE name=\"filterState\" val=\"" + small.toBase64Encoding() + "\"/>";
        const auto seed = [&] (const char* name, const juce::String& content)
        { ok &= folder.getChildFile ("settings").getChildFile (name).replaceWithText (content, false, false, "\n"); };
        seed ("filter-state-only", "<PROPERTIES>" + value + "</PROPERTIES>");
        seed ("filter-state-cut-short", text.substring (0, text.indexOf ("filterState") + 400));
        seed ("filter-state-beside-a-deep-value", "<PROPERTIES><VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 40) +
                                                      juce::String::repeatedString ("</a>", 40) + "</VALUE>" + value +
                                                      "</PROPERTIES>");
        // More values than a file may hold: refused, the board salvaged.
        juce::String many;
        for (int i = 0; i < 4100; ++i)
            many << "<VALUE name=\"v" << i << "\" val=\"" << i << "\"/>";
        seed ("filter-state-beside-4100-values", "<PROPERTIES>" + many + value + "</PROPERTIES>");
        // Accepted by the check, but written again it would read otherwise.
        seed ("filter-state-beside-xml-as-text",
              "<PROPERTIES><VALUE name=\"note\" val=\"&lt;a  b=&quot;1&quot;/&gt;\"/>" + value + "</PROPERTIES>");

        // A device name of 64 Cyrillic letters, as JUCE writes it.
        const auto settingsSeed = [&] (const char* name, const juce::MemoryBlock& state)
        {
            const auto seedFile = folder.getChildFile ("settings").getChildFile (name);
            seedFile.deleteFile();
            juce::PropertiesFile seedSettings (seedFile, options);
            seedSettings.setValue ("audioSetup", &setup);
            seedSettings.setValue ("shouldMuteInput", false);
            seedSettings.setValue ("filterState", state.toBase64Encoding());
            ok &= seedSettings.save();
        };
        setup.setAttribute ("audioOutputDeviceName", juce::String::repeatedString (juce::String::charToString (0x414), 64));
        settingsSeed ("cyrillic-device-name", small);

        // A board holding a kind no version knows beside known ones.
        auto withUnknown = juce::AudioProcessor::getXmlFromBinary (small.getData(), (int) small.getSize());
        auto* nodes = withUnknown != nullptr ? withUnknown->getChildByName ("nodes") : nullptr;
        ok &= nodes != nullptr;
        if (nodes != nullptr)
        {
            nodes->createNewChildElement ("Unknown")->setAttribute ("node_slot", 5);
            juce::MemoryBlock state;
            juce::AudioProcessor::copyXmlToBinary (*withUnknown, state);
            settingsSeed ("board-with-an-unknown-kind", state);
        }
    }

    // Typed values: the first byte picks the parameter, the second the path
    // (even: text, odd: a raw float).
    int n = 0;
    for (const char* text : {"0.5", "12 dB", "-3", "1e3", "75%", " 0.25 ", ".5", "-0", "1e-400", "2e38"})
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (n * 7));
        out.writeByte (0);
        out.write (text, strlen (text));
        ok &= write (folder.getChildFile ("value_text").getChildFile ("text-" + juce::String (n++)), out.getData(),
                     out.getDataSize());
    }
    for (float value : {0.0f, 0.5f, 1.0f})
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (n * 7));
        out.writeByte (1);
        out.write (&value, sizeof (value));
        ok &= write (folder.getChildFile ("value_text").getChildFile ("raw-" + juce::String (n++)), out.getData(),
                     out.getDataSize());
    }

    dataRoot.deleteRecursively();
    return ok;
}
} // namespace fuzz
