#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// A signal as a scope shows it, published by the one thread that writes it
// (a unit's audio thread) for any number of readers. Every run of
// runLength samples of a channel is reduced to its range (minimum, maximum)
// and stored in a ring of size entries per channel; getNewestIndex tells
// which entry was stored last. Pushing takes no lock and allocates nothing;
// an entry's two halves are atomics written before the newest index moves
// past them, so a reader sees at worst one entry of the previous pass.
//
// Units own their feed through a shared pointer and hand copies of it to
// readers, so a reader may outlive the unit.
class SignalFeed
{
public:
    explicit SignalFeed (int numChannels = 1, int size = 512, int runLength = 128);

    // Writer side: feeds the first min(channels, numChannels) channels, every
    // sample in order. The first sample ever pushed completes an empty run.
    void push (const float* const* channelData, int numChannels, int numSamples) noexcept;
    // Whether the signal is live (a scope repaints less often while it is not).
    void setActive (bool isActive) noexcept { active.store (isActive, std::memory_order_relaxed); }
    // Input samples reduced into one entry from the next run on.
    void setRunLength (int samples) noexcept;

    // Reader side.
    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    int getSize() const noexcept { return size; }
    int getRunLength() const noexcept { return runLength.load (std::memory_order_relaxed); }
    // Entry index of one channel's ring ((0, 0) outside the ring).
    juce::Range<float> getLevel (int channel, int index) const noexcept;
    int getNewestIndex (int channel) const noexcept;
    // A whole ring at once, oldest first as the ring stands; into must hold
    // getSize() entries. Returns the newest index.
    int copyLevels (int channel, juce::Range<float>* into) const noexcept;

private:
    struct Entry
    {
        std::atomic<float> low {0.0f}, high {0.0f};
    };

    struct Channel
    {
        explicit Channel (int size) : entries ((size_t) size) {}

        std::vector<Entry> entries;
        std::atomic<int> newest {0};
        // The writer's run in progress.
        juce::Range<float> run;
        int remaining = 0;
    };

    const int size;
    std::vector<std::unique_ptr<Channel>> channels;
    std::atomic<int> runLength;
    std::atomic<bool> active {true};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalFeed)
};
