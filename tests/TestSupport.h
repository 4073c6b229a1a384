#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "testing/TestBoards.h"
#include "engine/PlexionAudioProcessor.h"
#include "units/modulation/CVWriterNode.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>
#include <optional>
#include <thread>

// Points PLEXION_DATA_DIR at a fresh temporary folder for its lifetime. The
// name is unique across processes: tests run in parallel, and a name merely
// free when looked at could be taken by two of them at once.
struct TempDataFolder
{
    TempDataFolder()
        : folder (
              juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plexion-test-" + juce::Uuid().toString()))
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
        // Whatever the test left, sockets included (JUCE's deleteRecursively
        // passes over them); links are removed, never followed.
        std::error_code ignored;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }

    juce::File folder;
    juce::String previous;
};

// Waits for a condition without running the message loop (on a thread that
// runs none, or where the test must not run it); false when it did not come
// within the limit, which only ends a wait that failed.
template <typename Condition> bool waitOffTheMessageThread (Condition condition, int limitSeconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (limitSeconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Writes state bytes as factory presets (the host's programs) of the data
// folder, by file name; false when one could not be written.
inline bool writeFactoryPresets (std::initializer_list<std::pair<const char*, juce::MemoryBlock>> presets)
{
    const auto factory = presetsFolder().getChildFile ("Factory");
    if (!factory.createDirectory())
        return false;
    for (const auto& [name, bytes] : presets)
        if (!factory.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
    return true;
}

// A file's bytes as they are on the disk (none when it cannot be read).
inline juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Processes one block of the given buffer (host layout: main channels first,
// then side-chain channels) through the processor, with the callback lock held
// as a format wrapper does.
inline void runBlock (PlexionAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const juce::ScopedLock sl (p.getCallbackLock());
    p.processBlock (buffer, midi);
}

// Runs count silent host blocks (main and side-chain channels) of numSamples
// through the processor.
inline void runSilentBlocks (PlexionAudioProcessor& p, int count, int numSamples)
{
    juce::AudioBuffer<float> buffer (4, numSamples);
    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        runBlock (p, buffer);
    }
}

// A play head whose position the test sets.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// The normalised host value that gives a unit parameter a value in its range.
inline float normalisedParameterValue (const NodeBase& unit, int parameterIndex, float value)
{
    const auto* p = unit.getHostParameter (parameterIndex);
    jassert (p != nullptr);
    const float min = p->minValue, max = p->maxValue;
    return (value - min) / (max - min);
}

// The unit parameter's host parameter, set to a value in the unit's range.
inline void setUnitParameter (NodeBase& unit, int parameterIndex, float value)
{
    unit.getHostParameter (parameterIndex)->setValueNotifyingHost (normalisedParameterValue (unit, parameterIndex, value));
}

// An output record that exposes a one-channel buffer the test writes: stands
// in for the output jack of another unit.
struct FakeOutputJack
{
    explicit FakeOutputJack (int numSamples, float value = 0.0f) : buffer (1, numSamples)
    {
        fill (value);
        record.setInput (false);
        record.setBuffer (buffer.getArrayOfReadPointers(), numSamples);
    }

    void fill (float value) { juce::FloatVectorOperations::fill (buffer.getWritePointer (0), value, buffer.getNumSamples()); }
    void set (int i, float value) { buffer.setSample (0, i, value); }

    juce::AudioBuffer<float> buffer;
    NodeIO record;
};

// The registry record of a unit's jack, found by the jack's name.
inline NodeIO* jackOf (PlexionAudioProcessor& p, NodeBase& unit, const juce::String& jackName)
{
    return p.findJack (unit.getState().getChildWithName (StateKeys::io).getChildWithName (jackName)[StateKeys::iId].toString());
}

// Creates a unit of a kind in a slot and returns it.
inline NodeBase* placeUnit (PlexionAudioProcessor& p, const juce::String& kind, int slot)
{
    p.createNode (getUnitTypeIndex (kind), slot);
    return p.getNodeInSlot (slot);
}

// Switches a CVWriter's writing as its panel does, on the message thread with
// no lock held: the host hears of the gestures, then the unit writes.
inline void switchWriting (CVWriterNode& writer, bool on)
{
    const auto gestures = writer.setWriting (on);
    gestures.tellHost();
    writer.gesturesTold (gestures);
}

// Makes a character device at a path of the test's own folder, one that reads
// as the system's null device (or zero device): no test touches the machine's
// own devices, so a check that failed could replace only the test's own.
// Making a device takes root (as CI runs); false where it cannot be made.
inline bool makeDevice (const juce::File& at, bool readsZeros = false)
{
    return ::mknod (at.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, readsZeros ? 5 : 3)) == 0;
}

// A symbolic link at `at` to a device made beside it (see makeDevice).
inline bool makeLinkToDevice (const juce::File& at, bool readsZeros = false)
{
    const auto device = at.getSiblingFile (at.getFileName() + ".device");
    ::unlink (device.getFullPathName().toRawUTF8());
    return makeDevice (device, readsZeros) &&
           ::symlink (device.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

// Whether this process may make devices (root, as CI runs): cases that need
// one are left out, and say so, elsewhere.
inline bool canMakeDevices() { return ::geteuid() == 0; }

// A processor as the given format wrapper makes it.
inline std::unique_ptr<PlexionAudioProcessor> makeProcessorFor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto p = std::make_unique<PlexionAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// An editor of the processor on screen for the scope's life, as the editor
// tells the processor (a VST3 host on Linux lends its UI thread meanwhile).
// It goes before the processor does, as an editor does.
struct EditorOnScreen
{
    explicit EditorOnScreen (PlexionAudioProcessor& p) : processor (p) { processor.editorOnScreenChanged (true); }
    ~EditorOnScreen() { processor.editorOnScreenChanged (false); }
    EditorOnScreen (const EditorOnScreen&) = delete;
    EditorOnScreen& operator= (const EditorOnScreen&) = delete;
    PlexionAudioProcessor& processor;
};

// Set on a thread while it runs blocks as a host's audio thread does
// (runSilentBlocksOnAnotherThread): a test's host tells that thread by it.
inline thread_local bool onATestAudioThread = false;

// Runs silent blocks on a thread of their own, as a host's audio thread
// does, and returns once they are done.
inline void runSilentBlocksOnAnotherThread (PlexionAudioProcessor& p, int count, int numSamples)
{
    std::thread audio (
        [&]
        {
            onATestAudioThread = true;
            runSilentBlocks (p, count, numSamples);
        });
    audio.join();
}

// A host that takes its own lock in every callback of the processor's, the
// lock its other threads hold around a restore, a save or a block (the
// calling thread may hold it already). A callback that cannot have it for a
// long time gives up and says so, instead of hanging the test.
struct HostThatLocksInItsCallbacks : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { enterAndLeave(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { enterAndLeave(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { enterAndLeave(); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { enterAndLeave(); }

    void enterAndLeave()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        ++waiting;
        bool waited = false;
        while (!lock.try_lock())
        {
            if (!std::exchange (waited, true))
                waitedFor = true;
            if (std::chrono::steady_clock::now() >= end)
            {
                gaveUp = true;
                --waiting;
                return;
            }
            std::this_thread::yield();
        }
        --waiting;
        lock.unlock();
    }

    std::recursive_mutex lock;
    // Callbacks waiting for the lock now; whether one ever waited, or gave up.
    std::atomic<int> waiting {0};
    std::atomic<bool> waitedFor {false}, gaveUp {false};
};
