#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class PlexionAudioProcessor;
class NodeBase;

// One jack of a unit, as held by the processor's jack registry. An output
// exposes its unit's one-channel modulation buffer; an input is linked to the
// output it is patched to. A record knows no widget: the editor's jack widgets
// look their record up by id in the registry when they need it.
class NodeIO
{
public:
    NodeIO() = default;
    NodeIO (PlexionAudioProcessor* processor, const juce::ValueTree& ioChild);

    void loadFrom (const juce::ValueTree& ioChild);

    // Patching, message thread only. connect runs on the input end with the
    // output end's record (only a record of this board's registry is
    // patched to); connectTo is its far half; disconnect unpatches both ends.
    void connect (const NodeIO& other);
    void connectTo (NodeIO* other);
    void disconnect();

    juce::String getName() const { return name; }
    bool isInput() const { return input; }
    void setInput (bool shouldBeInput) { input = shouldBeInput; }
    bool isAudio() const { return audio; }
    void setAudio (bool shouldBeAudio) { audio = shouldBeAudio; }

    juce::String getIdString() const { return id.toString(); }
    void setId (const juce::String& text);

    NodeIO* getConnected() const { return connected.load(); }
    void setConnected (NodeIO* peer) { connected.store (peer); }

    NodeBase* getNode() const { return node; }
    PlexionAudioProcessor* getProcessor() const { return processor; }
    void setNode (NodeBase* owner) { node = owner; }

    // The exposed buffer of an output: the channel-pointer array of a
    // one-channel buffer and its length in samples.
    void setBuffer (const float* const* channels, int numSamples);
    bool hasBuffer() const { return buffer.load() != nullptr; }

    // Sample pointer of channel 0, or null when the record exposes no buffer.
    const float* getBufferData() const noexcept
    {
        const auto* const* channels = buffer.load (std::memory_order_acquire);
        return channels != nullptr ? channels[0] : nullptr;
    }
    int getBufferLength() const { return bufferLength.load(); }

    // What a knob's modulation display shows for an output: the mean of the
    // first min(displaySamples, numSamples) samples of channel 0 of the block
    // just written. The audio thread publishes it once per block, so readers
    // on other threads never touch the buffer itself.
    static constexpr int displaySamples = 32;
    void publishDisplayValue (int numSamples) noexcept;
    float getDisplayValue() const noexcept { return displayValue.load (std::memory_order_relaxed); }

private:
    // The "io" child of this jack in its unit's tree (invalid when the record
    // has no unit or the tree lacks it).
    juce::ValueTree findTreeChild() const;
    void writeConnectedTo (const juce::String& peerId);

    juce::String name;
    bool input = true;
    bool audio = false;
    juce::Uuid id {juce::Uuid::null()};
    std::atomic<NodeIO*> connected {nullptr};
    PlexionAudioProcessor* processor = nullptr;
    NodeBase* node = nullptr;
    std::atomic<const float* const*> buffer {nullptr};
    std::atomic<int> bufferLength {0};
    std::atomic<float> displayValue {0.0f};

    JUCE_LEAK_DETECTOR (NodeIO)
};
