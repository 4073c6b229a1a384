#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class NodeBase;

// A scrolling trace of a signal. The audio thread pushes blocks into it; every
// run of samplesPerBlock samples is reduced to its range (minimum, maximum)
// and stored in a ring per channel. Painting draws the maxima of each ring,
// oldest at the left, newest at the right. Pushing takes no lock and
// allocates nothing; the rings are resized only on the message thread.
class KRAudioVisualizer : public juce::Component
{
public:
    KRAudioVisualizer();
    ~KRAudioVisualizer() override;

    // The unit that feeds this view (not owned). Only the unit side of the
    // link (NodeBase::setMonitor / clearMonitor) calls setNode.
    void setNode (NodeBase* unit) { node.store (unit); }
    NodeBase* getNode() const { return node.load(); }

    // Lets go of the feeding unit, if one is still linked: the unit stops
    // pushing before this returns. Safe after the unit has been deleted.
    void detachFromNode();

    // Audio thread: feeds the first min(rings, channels) channels, every
    // sample in order.
    void pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept;
    void pushBuffer (const float* const* channelData, int numChannels, int numSamples) noexcept;

    // Message thread. Sizes for the signal monitor: one ring, 512 entries,
    // 128 samples per entry.
    void setNumChannels (int numChannels = 1);
    void setBufferSize (int newNumSamples = 512);
    void setSamplesPerBlock (int newSamplesPerBlock = 128);

    int getNumChannels() const noexcept { return (int) rings.size(); }
    int getBufferSize() const noexcept { return numSamples; }
    int getSamplesPerBlock() const noexcept { return samplesPerBlock.load(); }

    // Snapshot of one ring for readers on the message thread.
    juce::Range<float> getLevel (int channel, int index) const;
    int getNewestIndex (int channel) const;

    void setWaveformColour (juce::Colour c) { waveformColour = c; }
    juce::Colour getWaveformColour() const noexcept { return waveformColour; }

    // Builds the trace of one ring into path, untransformed: x runs over the
    // entry count, y is the negated maximum.
    void getChannelAsPath (juce::Path& path, const juce::Range<float>* levels, int numLevels, int nextSample) const;

    void paint (juce::Graphics& g) override;

    // Whether the feeding unit's signal is live; written by the unit on the
    // audio thread before each push, read by the monitor's repaint rule.
    std::atomic<bool> signalActive {true};

protected:
    virtual void paintChannel (juce::Graphics& g, juce::Rectangle<float> area, const juce::Range<float>* levels, int numLevels,
                               int nextSample);

private:
    struct ChannelRing
    {
        explicit ChannelRing (int size) : levels ((size_t) size) {}

        void pushSample (float x, int samplesPerBlock) noexcept;

        std::vector<juce::Range<float>> levels;
        juce::Range<float> value;
        std::atomic<int> nextSample {0};
        std::atomic<int> subSample {0};
    };

    // Runs fn with no unit pushing into the view, then links the unit again.
    template <typename Fn> void withFeedPaused (Fn&& fn);

    std::vector<std::unique_ptr<ChannelRing>> rings;
    int numSamples = 1024;
    std::atomic<int> samplesPerBlock {256};
    juce::Colour waveformColour {0xff2f2f2f};
    std::atomic<NodeBase*> node {nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAudioVisualizer)
};
