#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class NodeBase;

// A scrolling view of a signal's range over time. The audio thread pushes
// blocks into a ring of (min, max) entries without locks; the message thread
// paints the ring.
class KRAudioVisualizer : public juce::Component
{
public:
    explicit KRAudioVisualizer (int numChannels = 1, int bufferSize = 256, int samplesPerEntry = 256);
    ~KRAudioVisualizer() override;

    void setNode (NodeBase* unit) { node.store (unit); }
    NodeBase* getNode() const { return node.load(); }

    // Audio thread: widens the running range with every sample of the block
    // and stores it in the ring each time the samples-per-entry count runs out.
    void pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept;

    std::atomic<bool> signalActive {true};

    void paint (juce::Graphics& g) override;

private:
    struct Channel
    {
        std::vector<juce::Range<float>> ring;
        juce::Range<float> current;
        bool hasCurrent = false;
    };

    std::vector<Channel> channels;
    int ringSize;
    int samplesPerEntry;
    std::atomic<int> writePosition {0};
    std::atomic<int> countdown;
    std::atomic<NodeBase*> node {nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAudioVisualizer)
};
