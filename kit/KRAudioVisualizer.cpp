/*
 * Draws one waveform band per channel of a shown SignalFeed. It owns its own feed, which
 * pushBuffer fills, and showFeed can display another feed instead. Resizing rebuilds the own feed
 * and keeps the shown one attached only if it was the own feed.
 */
#include "kit/KRAudioVisualizer.h"

KRAudioVisualizer::KRAudioVisualizer()
{
    // Starts with one channel of 1024 levels and a run length of 256.
    replaceOwnFeed (1, 1024);
    ownFeed->setRunLength (256);
    // Unclipped painting is paired with the explicit clip reduction that paint applies.
    setPaintingIsUnclipped (true);
}

KRAudioVisualizer::~KRAudioVisualizer() = default;

void KRAudioVisualizer::replaceOwnFeed (int numChannels, int size)
{
    // Keeps the current run length across a rebuild, since the new feed replaces the old one
    // entirely.
    const int runLength = ownFeed != nullptr ? ownFeed->getRunLength() : 256;
    // A foreign feed stays shown after a rebuild; only a shown own feed is swapped for the new
    // one.
    const bool showingOwn = shown == nullptr || shown == ownFeed;
    ownFeed = std::make_shared<SignalFeed> (numChannels, size, runLength);
    if (showingOwn)
        shown = ownFeed;
}

void KRAudioVisualizer::showFeed (std::shared_ptr<const SignalFeed> feed)
{
    // Passing null returns the display to the own feed.
    shown = feed != nullptr ? std::move (feed) : std::shared_ptr<const SignalFeed> (ownFeed);
}

void KRAudioVisualizer::pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    pushBuffer (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void KRAudioVisualizer::pushBuffer (const float* const* channelData, int numChannels, int count) noexcept
{
    // Data always goes into the own feed, even while a different feed is shown.
    ownFeed->push (channelData, numChannels, count);
}

void KRAudioVisualizer::setNumChannels (int numChannels) { replaceOwnFeed (numChannels, ownFeed->getSize()); }

void KRAudioVisualizer::setBufferSize (int newNumSamples) { replaceOwnFeed (ownFeed->getNumChannels(), newNumSamples); }

void KRAudioVisualizer::setSamplesPerBlock (int newSamplesPerBlock) { ownFeed->setRunLength (newSamplesPerBlock); }

//==============================================================================
void KRAudioVisualizer::getChannelAsPath (juce::Path& path, const juce::Range<float>* levels, int numLevels, int nextSample) const
{
    if (levels == nullptr || numLevels <= 0)
        return;

    // Every fourth entry, from the oldest (the one after the newest) onwards.
    for (int i = 0; i < numLevels; i += 4)
    {
        // With 1024 levels and nextSample 10, the path starts at entry 11 and wraps around.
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
    const auto feed = shown;
    // Copies the shared pointer first, so a concurrent showFeed cannot free the feed during this
    // paint.
    auto area = juce::Rectangle<float> (-2.0f, 0.0f, (float) getWidth() + 4.0f, (float) getHeight());
    const int numRings = feed->getNumChannels();
    const float bandHeight = area.getHeight() / (float) numRings;
    paintedLevels.resize ((size_t) feed->getSize());

    for (int i = 0; i < numRings; ++i)
    {
        // The last band takes whatever remains, so rounding in removeFromTop never leaves a gap at
        // the bottom.
        const auto band = i == numRings - 1 ? area : area.removeFromTop (bandHeight);
        // copyLevels fills the buffer and returns the newest index, which getChannelAsPath uses to
        // start from the oldest entry.
        const int newest = feed->copyLevels (i, paintedLevels.data());
        paintChannel (g, band, paintedLevels.data(), (int) paintedLevels.size(), newest);
    }
}
