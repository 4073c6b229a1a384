/*
 * Fills and reads the feed's per-channel rings. push, on the writer's thread, merges each run of
 * samples into a minimum-to-maximum range and publishes it: both atomics of the entry are stored
 * first, then the newest index with a release store. Readers acquire that index before reading
 * entries. Each channel's run and remaining belong to the writer alone.
 */
#include "engine/SignalFeed.h"

// Size and run length are forced to at least 1, so the ring index can wrap and every run ends; at
// least one channel is always made.
SignalFeed::SignalFeed (int numChannels, int ringSize, int samplesPerEntry)
    : size (juce::jmax (1, ringSize)), runLength (juce::jmax (1, samplesPerEntry))
{
    for (int i = 0; i < juce::jmax (1, numChannels); ++i)
        channels.push_back (std::make_unique<Channel> (size));
}

void SignalFeed::setRunLength (int samples) noexcept { runLength.store (juce::jmax (1, samples), std::memory_order_relaxed); }

void SignalFeed::push (const float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (channelData == nullptr)
        return;

    const int count = juce::jmin ((int) channels.size(), numChannels);
    // Read once per call: a change made during a push applies to runs started by a later push.
    const int length = runLength.load (std::memory_order_relaxed);

    for (int ch = 0; ch < count; ++ch)
    {
        const float* data = channelData[ch];
        if (data == nullptr)
            continue;

        auto& channel = *channels[(size_t) ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            // With length 128, the seed sample and the next 127 are merged; the sample after them
            // finds remaining at 1, stores the run and seeds the next one. Each entry thus covers
            // exactly 128 samples. The very first sample finds remaining at 0 and stores the empty
            // (0, 0) run.
            if (channel.remaining-- > 1)
            {
                channel.run = channel.run.getUnionWith (x);
                continue;
            }

            // The run is complete: it becomes the newest entry, and a new run
            // starts with this sample.
            int index = channel.newest.load (std::memory_order_relaxed) + 1;
            if (index >= size)
                index = 0;
            auto& entry = channel.entries[(size_t) index];
            entry.low.store (channel.run.getStart(), std::memory_order_relaxed);
            entry.high.store (channel.run.getEnd(), std::memory_order_relaxed);
            // Published only after both halves are written, so a reader that acquires this index
            // sees the entry's new values.
            channel.newest.store (index, std::memory_order_release);
            channel.remaining = length;
            channel.run = juce::Range<float> (x, x);
        }
    }
}

juce::Range<float> SignalFeed::getLevel (int channel, int index) const noexcept
{
    // A channel or index out of range reads as the empty range (0, 0).
    if (!juce::isPositiveAndBelow (channel, (int) channels.size()) || !juce::isPositiveAndBelow (index, size))
        return {};
    const auto& entry = channels[(size_t) channel]->entries[(size_t) index];
    return {entry.low.load (std::memory_order_relaxed), entry.high.load (std::memory_order_relaxed)};
}

int SignalFeed::getNewestIndex (int channel) const noexcept
{
    // An unknown channel reports index 0.
    return juce::isPositiveAndBelow (channel, (int) channels.size())
               ? channels[(size_t) channel]->newest.load (std::memory_order_acquire)
               : 0;
}

int SignalFeed::copyLevels (int channel, juce::Range<float>* into) const noexcept
{
    if (into == nullptr || !juce::isPositiveAndBelow (channel, (int) channels.size()))
        return 0;
    const auto& ring = *channels[(size_t) channel];
    const int newest = ring.newest.load (std::memory_order_acquire);
    // Copied in storage order: the oldest entry is the one after the returned newest index,
    // wrapping at size.
    for (int i = 0; i < size; ++i)
        into[i] = {ring.entries[(size_t) i].low.load (std::memory_order_relaxed),
                   ring.entries[(size_t) i].high.load (std::memory_order_relaxed)};
    return newest;
}
