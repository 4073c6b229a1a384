#include "kit/KRAudioVisualizer.h"

#include "engine/NodeBase.h"

KRAudioVisualizer::KRAudioVisualizer()
{
    rings.push_back (std::make_unique<ChannelRing> (numSamples));
    setPaintingIsUnclipped (true);
}

KRAudioVisualizer::~KRAudioVisualizer() { detachFromNode(); }

void KRAudioVisualizer::detachFromNode()
{
    // Under the link lock a linked unit is alive: its destructor unlinks under
    // the same lock before it goes.
    const juce::ScopedLock sl (NodeBase::getMonitorLinkLock());
    if (auto* unit = node.load(); unit != nullptr && unit->getMonitor() == this)
        unit->clearMonitor(); // waits until the unit has stopped pushing
    node.store (nullptr);
}

template <typename Fn> void KRAudioVisualizer::withFeedPaused (Fn&& fn)
{
    const juce::ScopedLock sl (NodeBase::getMonitorLinkLock());
    auto* unit = node.load();
    const bool linked = unit != nullptr && unit->getMonitor() == this;
    if (linked)
        unit->clearMonitor();

    fn();

    if (linked)
        unit->setMonitor (this);
}

//==============================================================================
void KRAudioVisualizer::ChannelRing::pushSample (float x, int runLength) noexcept
{
    if (subSample.fetch_sub (1) > 1)
    {
        value = value.getUnionWith (x);
        return;
    }

    // The run is complete: it becomes the newest entry and a new run starts
    // with this sample.
    const int size = (int) levels.size();
    int index = nextSample.fetch_add (1) + 1;
    if (index >= size)
    {
        nextSample.exchange (0);
        index = 0;
    }
    levels[(size_t) index] = value;
    subSample.exchange (runLength);
    value = juce::Range<float> (x, x);
}

void KRAudioVisualizer::pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    pushBuffer (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void KRAudioVisualizer::pushBuffer (const float* const* channelData, int numChannels, int count) noexcept
{
    if (channelData == nullptr)
        return;

    const int channels = juce::jmin ((int) rings.size(), numChannels);
    const int runLength = samplesPerBlock.load (std::memory_order_relaxed);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = channelData[ch];
        if (data == nullptr)
            continue;
        auto& ring = *rings[(size_t) ch];
        for (int i = 0; i < count; ++i)
            ring.pushSample (data[i], runLength);
    }
}

//==============================================================================
void KRAudioVisualizer::setNumChannels (int numChannels)
{
    withFeedPaused (
        [this, numChannels]
        {
            rings.clear();
            for (int i = 0; i < juce::jmax (1, numChannels); ++i)
                rings.push_back (std::make_unique<ChannelRing> (numSamples));
        });
}

void KRAudioVisualizer::setBufferSize (int newNumSamples)
{
    withFeedPaused (
        [this, newNumSamples]
        {
            numSamples = juce::jmax (1, newNumSamples);
            for (auto& ring : rings)
            {
                ring->levels.resize ((size_t) numSamples);
                if (ring->nextSample.load() >= numSamples)
                    ring->nextSample.exchange (0);
            }
        });
}

void KRAudioVisualizer::setSamplesPerBlock (int newSamplesPerBlock)
{
    samplesPerBlock.store (juce::jmax (1, newSamplesPerBlock));
}

juce::Range<float> KRAudioVisualizer::getLevel (int channel, int index) const
{
    if (!juce::isPositiveAndBelow (channel, (int) rings.size()) || !juce::isPositiveAndBelow (index, numSamples))
        return {};
    return rings[(size_t) channel]->levels[(size_t) index];
}

int KRAudioVisualizer::getNewestIndex (int channel) const
{
    return juce::isPositiveAndBelow (channel, (int) rings.size()) ? rings[(size_t) channel]->nextSample.load() : 0;
}

//==============================================================================
void KRAudioVisualizer::getChannelAsPath (juce::Path& path, const juce::Range<float>* levels, int numLevels, int nextSample) const
{
    if (levels == nullptr || numLevels <= 0)
        return;

    // Every fourth entry, from the oldest (the one after the newest) onwards.
    for (int i = 0; i < numLevels; i += 4)
    {
        const auto& level = levels[(nextSample + 1 + i) % numLevels];
        const float x = (float) i, y = -level.getEnd();
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
}

void KRAudioVisualizer::paintChannel (juce::Graphics& g, juce::Rectangle<float> area, const juce::Range<float>* levels,
                                      int numLevels, int nextSample)
{
    juce::Path path;
    getChannelAsPath (path, levels, numLevels, nextSample);

    // 1 at the top, -1 at the bottom; the ring runs left to right.
    const auto transform =
        juce::AffineTransform::fromTargetPoints (0.0f, -1.0f, area.getX(), area.getY(), (float) numLevels, -1.0f, area.getRight(),
                                                 area.getY(), 0.0f, 1.0f, area.getX(), area.getBottom());

    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), transform);
}

void KRAudioVisualizer::paint (juce::Graphics& g)
{
    g.setColour (waveformColour);
    g.reduceClipRegion (getLocalBounds());

    // The bands reach 2 pixels beyond both sides, so the line's ends stay
    // outside the visible part.
    auto area = juce::Rectangle<float> (-2.0f, 0.0f, (float) getWidth() + 4.0f, (float) getHeight());
    const int numRings = (int) rings.size();
    const float bandHeight = area.getHeight() / (float) numRings;

    for (int i = 0; i < numRings; ++i)
    {
        const auto band = i == numRings - 1 ? area : area.removeFromTop (bandHeight);
        auto& ring = *rings[(size_t) i];
        paintChannel (g, band, ring.levels.data(), (int) ring.levels.size(), ring.nextSample.load());
    }
}
