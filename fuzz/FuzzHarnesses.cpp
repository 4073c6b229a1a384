#include "FuzzHarnesses.h"

#include "engine/Base64Text.h"
#include "engine/NumberText.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"
#include "engine/UnitPresetFormat.h"
#include "engine/XmlCheck.h"
#include "kit/standalone/KRSettingsFile.h"
#include "testing/TestBoards.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fuzz
{
namespace
{
[[noreturn]] void failed (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

juce::File dataFolder()
{
    // The processor creates its preset folders under the data root: never the
    // user's own.
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("plexion-fuzz-" + juce::String ((int) getpid()));
        f.createDirectory();
        setenv ("PLEXION_DATA_DIR", f.getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return folder;
}

// A processor prepared for short blocks, and the means to check its sound.
struct Rig
{
    Rig()
    {
        dataFolder();
        processor = std::make_unique<PlexionAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, blockSize);
        processor->prepareToPlay (48000.0, blockSize);
    }

    // Two blocks of a loud tone: every output sample must be finite.
    void playAndCheck()
    {
        const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        buffer.setSize (channels, blockSize, false, false, true);
        for (int block = 0; block < 2; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.9f * std::sin (0.05f * (float) (block * blockSize + i)));
            midi.clear();
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (!std::isfinite (buffer.getSample (ch, i)))
                        failed ("the board plays non-finite audio");
        }
    }

    static constexpr int blockSize = 64;
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PlexionAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// A small patched board, restored before each input, and its saved bytes:
// a refused input must leave exactly these.
struct BoardRig : Rig
{
    BoardRig()
    {
        auto& p = *processor;
        for (const auto& [kind, slot] : {std::pair<const char*, int> {"Gain", 0}, {"LFO", 2}, {"Dispatcher", 4}, {"Sweep", 21}})
            p.createNode (getUnitTypeIndex (kind), slot);
        patchEveryOutput (p);
        const auto first = saveState (p);
        p.setStateInformation (first.getData(), (int) first.getSize());
        baseline = saveState (p);
    }

    void reset() { processor->setStateInformation (baseline.getData(), (int) baseline.getSize()); }

    void checkUnchanged()
    {
        if (saveState (*processor) != baseline)
            failed ("a refused input changed the board");
    }

    // Restores host-state bytes as a host does: what the reader accepts must
    // play finite audio, what it refuses must leave the board as it was.
    void restoreAndCheck (const void* data, int size)
    {
        StateReader::Board board;
        const bool accepted = StateReader::read (data, size, board).wasOk();
        processor->setStateInformation (data, size);
        if (accepted)
            playAndCheck();
        else
            checkUnchanged();
    }

    juce::MemoryBlock baseline;
};

// One unit of every kind, on as many boards as the kinds need (a rig each),
// every output patched.
struct EveryKindRig
{
    struct Unit
    {
        Rig* board;
        NodeBase* unit;
        juce::ValueTree defaults;
    };

    EveryKindRig()
    {
        for (const auto& layout : everyKindBoards())
        {
            auto& board = *boards.emplace_back (std::make_unique<Rig>());
            auto& p = *board.processor;
            placeLayout (p, layout);
            patchEveryOutput (p);
            int numBound = 0;
            for (auto* unit : p.getNodes())
                if (!unit->isPlaceholder())
                {
                    units.push_back ({&board, unit, unit->getState().createCopy()});
                    numBound += unit->getNumParameters();
                }
            for (int i = 0; i < juce::jmin (numBound, numGenericParameters); ++i)
                parameters.push_back ({&board, i});
        }
        parameters.push_back ({boards.front().get(), masterBypassIndex});
    }

    std::vector<std::unique_ptr<Rig>> boards;
    std::vector<Unit> units;
    // The bound host parameters of every board, then the first board's bypass.
    std::vector<std::pair<Rig*, int>> parameters;
};

template <typename R> R& rig()
{
    static R* r = new R(); // lives for the whole run
    return *r;
}

juce::File scratchFile (const char* name) { return dataFolder().getChildFile (name); }

juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*> (data);
    if (XmlCheck::isValidText (chars, size))
        return juce::String::fromUTF8 (chars, (int) size);
    // What a host hands over is always a valid string: bytes as Latin-1.
    juce::String text;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            text += (juce::juce_wchar) data[i];
    return text;
}
} // namespace

int hostState (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) StateReader::maxStateSize + 16)
        return 0;
    auto& r = rig<BoardRig>();
    r.reset();
    r.restoreAndCheck (data, (int) size);
    return 0;
}

int patchPreset (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) StateReader::maxStateSize + 16)
        return 0;
    auto& r = rig<BoardRig>();
    r.reset();
    const auto file = scratchFile ("fuzz.pxpat");
    if (!file.replaceWithData (data, size))
        failed ("cannot write the scratch file");
    if (r.processor->loadPatchPreset (file, false).wasOk())
        r.playAndCheck();
    else
        r.checkUnchanged();
    return 0;
}

int unitPreset (const std::uint8_t* data, std::size_t size)
{
    auto& r = rig<EveryKindRig>();
    const auto tree = UnitPresetFormat::read (data, size);
    const auto refusal = PlexionAudioProcessor::unitPresetRefusal (tree);
    if (refusal.isEmpty())
        failed ("an empty refusal text");
    if (!tree.isValid())
        return 0;
    for (auto& [board, unit, defaults] : r.units)
    {
        if (unit->getName() != tree.getType().toString())
            continue;
        if (board->processor->loadUnitPreset (*unit, tree).wasOk())
            board->playAndCheck();
        // Back to the kind's values for the next input.
        board->processor->loadUnitPreset (*unit, defaults);
    }
    return 0;
}

int settingsFile (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) KRSettingsFile::maxFileSize)
        return 0;
    auto& r = rig<BoardRig>();
    r.reset();
    const auto file = scratchFile ("fuzz.settings");
    for (const auto& copy : KRSettingsFile::findRefusedCopies (file))
        copy.deleteRecursively();
    if (!file.replaceWithData (data, size))
        failed ("cannot write the scratch file");

    juce::StringPairArray values;
    const bool accepted = KRSettingsFile::readValues (data, size, values);
    KRSettingsFile settings (file, -1);
    // An empty input leaves no file, which is no refusal.
    if (size > 0)
    {
        if (settings.wasRefused() == accepted)
            failed ("opening the settings file disagrees with reading its text");
        if (!accepted && KRSettingsFile::findRefusedCopies (file).size() != 1)
            failed ("a refused settings file was not kept aside");
    }
    if (settings.getAllProperties() != values)
        failed ("the settings file holds other values than its text");

    // What it holds, written again, is read back the same at the next start.
    if (!settings.save())
        failed ("cannot write the settings file");
    juce::MemoryBlock written;
    if (!file.loadFileAsData (written))
        failed ("cannot read the written settings file");
    juce::StringPairArray again;
    if (!KRSettingsFile::readValues (written.getData(), written.getSize(), again))
        failed ("the settings file written is refused");
    if (again != values)
        failed ("the settings file written holds other values");
    if (KRSettingsFile (file, -1).wasRefused())
        failed ("the settings file written is refused when opened");

    // What the standalone holder reads: the device set-up, the mute switch and
    // the board.
    KRSettingsFile::readXmlValue (settings, "audioSetup");
    settings.getBoolValue ("shouldMuteInput", false);
    juce::MemoryBlock state;
    if (Base64Text::decode (settings.getValue ("filterState"), (size_t) StateReader::maxStateSize, state))
        r.restoreAndCheck (state.getData(), (int) state.getSize());
    return 0;
}

int valueText (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    auto& r = rig<EveryKindRig>();
    const auto [board, index] = r.parameters[data[0] % r.parameters.size()];
    auto* bound = board->processor->getHostParameter (index);
    // The host's side of the parameter.
    juce::AudioProcessorParameter* parameter = bound;
    const auto before = parameter->getValue();
    const auto text = textOf (data + 2, size - 2);

    NumberText::readLeading (text);
    NumberText::readStored (text);

    if ((data[1] & 1) == 0)
    {
        // Typed into the host's parameter field.
        const auto value = parameter->getValueForText (text);
        if (!(value >= 0.0f && value <= 1.0f))
            failed ("getValueForText gave a value outside 0..1");
        parameter->setValueNotifyingHost (value);
    }
    else if (size >= 6)
    {
        // A raw value as a VST3 host sets it: stored, then announced.
        float value;
        std::memcpy (&value, data + 2, sizeof (value));
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
    }
    if (!(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f))
        failed ("a host parameter holds a value outside 0..1");
    board->playAndCheck();
    parameter->setValueNotifyingHost (before);
    return 0;
}
} // namespace fuzz
