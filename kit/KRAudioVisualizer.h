#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/SignalFeed.h"

#include <memory>
#include <vector>

// A scrolling trace of a signal: the ranges of a SignalFeed, one band per
// channel, painted as the maxima of each ring, oldest at the left, newest at
// the right. It shows either a feed that a unit publishes (showFeed) or its
// own, which pushBuffer fills and the size setters shape. It never writes to
// a unit's feed and holds a share of it, so the unit may go first.
// Message thread.
class KRAudioVisualizer : public juce::Component
{
public:
    KRAudioVisualizer();
    ~KRAudioVisualizer() override;

    // Shows a unit's feed; null shows the view's own feed again.
    void showFeed (std::shared_ptr<const SignalFeed> feed);
    const std::shared_ptr<const SignalFeed>& getFeed() const noexcept { return shown; }
    bool isShowingOwnFeed() const noexcept { return shown == ownFeed; }

    // Feeds the view's own feed: the first min(rings, channels) channels,
    // every sample in order, from one thread at a time.
    void pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept;
    void pushBuffer (const float* const* channelData, int numChannels, int numSamples) noexcept;

    // Shape the own feed, before anything pushes into it. Sizes for the
    // signal monitor: one ring, 512 entries, 128 samples per entry.
    void setNumChannels (int numChannels = 1);
    void setBufferSize (int newNumSamples = 512);
    void setSamplesPerBlock (int newSamplesPerBlock = 128);

    // What the shown feed holds.
    int getNumChannels() const noexcept { return shown->getNumChannels(); }
    int getBufferSize() const noexcept { return shown->getSize(); }
    int getSamplesPerBlock() const noexcept { return shown->getRunLength(); }
    juce::Range<float> getLevel (int channel, int index) const { return shown->getLevel (channel, index); }
    int getNewestIndex (int channel) const { return shown->getNewestIndex (channel); }
    // Whether the shown feed's signal is live.
    bool isSignalActive() const noexcept { return shown->isActive(); }

    void setWaveformColour (juce::Colour c) { waveformColour = c; }
    juce::Colour getWaveformColour() const noexcept { return waveformColour; }

    // Builds the trace of one ring into path, untransformed: x runs over the
    // entry count, y is the negated maximum.
    void getChannelAsPath (juce::Path& path, const juce::Range<float>* levels, int numLevels, int nextSample) const;

    void paint (juce::Graphics& g) override;

protected:
    virtual void paintChannel (juce::Graphics& g, juce::Rectangle<float> area, const juce::Range<float>* levels, int numLevels,
                               int nextSample);

private:
    void replaceOwnFeed (int numChannels, int size);

    std::shared_ptr<SignalFeed> ownFeed;
    std::shared_ptr<const SignalFeed> shown;
    std::vector<juce::Range<float>> paintedLevels;
    juce::Colour waveformColour {0xff2f2f2f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRAudioVisualizer)
};
