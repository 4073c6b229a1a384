#pragma once

#include "UnitTestSupport.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// A unit alone in a prepared processor of its own, whose play head the test
// sets (tempo, transport). Blocks run through the processor, which copies the
// play head first, or through the unit alone, so that a non-finite sample
// reaches it.
struct HostedUnit
{
    HostedUnit (const juce::String& kind, double sampleRate, int blockSize)
    {
        head.info.setBpm (120.0);
        head.info.setIsPlaying (true);
        processor.setPlayHead (&head);
        processor.prepareToPlay (sampleRate, blockSize);
        unit = placeUnit (processor, kind, 0);
    }

    ~HostedUnit() { processor.setPlayHead (nullptr); }

    void runAlone (juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> side (2, b.getNumSamples());
        side.clear();
        juce::MidiBuffer midi;
        unit->process (b, side, midi);
    }

    TestPlayHead head;
    PlexionAudioProcessor processor;
    NodeBase* unit = nullptr;
};

// A unit that lives through a noisy past ending in a block that makes its
// output non-finite, beside a reference unit of the same kind that lives
// through the same settings and events in silence and then takes a silent
// block of the same length. Heads, loops and
// glides move alike in both; the reference's lines hold nothing but zeros,
// which is what the first unit's lines hold after they were emptied at once. From there on both get the same
// input and events, in blocks of changing lengths, and a unit that forgets
// its past gives the reference's output sample for sample: a line sample read
// before it was emptied, or one emptied after it was written again, shows.
struct ForgottenPast
{
    // Something done to a unit at the start of the block that holds the time.
    struct Event
    {
        double seconds;
        std::function<void (HostedUnit&)> apply;
    };

    ForgottenPast (const juce::String& kind, double sampleRate, int blockLength, const std::function<void (HostedUnit&)>& setUp)
        : rate (sampleRate), blockSize (blockLength)
    {
        for (auto& u : units)
        {
            u = std::make_unique<HostedUnit> (kind, rate, blockSize);
            setUp (*u);
        }
    }

    HostedUnit& unit() { return *units[0]; }
    HostedUnit& reference() { return *units[1]; }

    // The past: noise into the unit, silence into the reference; then the
    // block with a NaN and the silent one, through the units alone (the
    // processor would clean the NaN).
    void livePast (double seconds, const std::vector<Event>& events)
    {
        run (seconds, events, [] (int k, int ch, int n) { return k == 0 ? noise (ch, n) : 0.0f; });
        for (int k = 0; k < 2; ++k)
        {
            juce::AudioBuffer<float> b (2, blockSize);
            b.clear();
            if (k == 0)
                b.setSample (0, blockSize / 3, std::nanf (""));
            units[(size_t) k]->runAlone (b);
        }
    }

    // A fixed pseudo-random sequence per channel, in [-0.5, 0.5].
    static float noise (int channel, int n)
    {
        auto x = (juce::uint32) n * 2654435761u + (juce::uint32) channel * 40503u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return (float) (x & 0xffffu) / 65535.0f - 0.5f;
    }

    // The same input (channel, sample index from 0) into both, with the
    // events; returns the output channels of the unit and of the reference.
    std::array<std::vector<std::vector<float>>, 2> liveOn (double seconds, const std::vector<Event>& events,
                                                           const std::function<float (int, int)>& input)
    {
        return run (seconds, events, [&] (int, int ch, int n) { return input (ch, n); });
    }

    // Blocks of changing lengths (at most blockSize), as hosts give them.
    std::array<std::vector<std::vector<float>>, 2> run (double seconds, const std::vector<Event>& events,
                                                        const std::function<float (int, int, int)>& input)
    {
        std::array<std::vector<std::vector<float>>, 2> out;
        for (auto& channels : out)
            channels.resize (2);
        const int total = (int) (seconds * rate);
        const int lengths[] = {blockSize, 37, 1, blockSize - 3, 100};
        std::vector<bool> applied (events.size(), false);
        juce::AudioBuffer<float> b (2, blockSize);
        for (int start = 0, block = 0; start < total; ++block)
        {
            const int n = std::min (total - start, std::max (1, std::min (blockSize, lengths[block % 5])));
            b.setSize (2, n, false, false, true);
            std::vector<size_t> due;
            for (size_t e = 0; e < events.size(); ++e)
                if (!applied[e] && (int) (events[e].seconds * rate) < start + n)
                {
                    due.push_back (e);
                    applied[e] = true;
                }
            for (int k = 0; k < 2; ++k)
            {
                auto& u = *units[(size_t) k];
                for (const auto e : due)
                    events[e].apply (u);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        b.setSample (ch, i, input (k, ch, start + i));
                runBlock (u.processor, b);
                for (int ch = 0; ch < 2; ++ch)
                    out[(size_t) k][(size_t) ch].insert (out[(size_t) k][(size_t) ch].end(), b.getReadPointer (ch),
                                                         b.getReadPointer (ch) + n);
            }
            start += n;
        }
        return out;
    }

    // The unit's output of liveOn, sample for sample that of the reference.
    static void expectForgotten (const std::array<std::vector<std::vector<float>>, 2>& outputs)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& a = outputs[0][(size_t) ch];
            const auto& reference = outputs[1][(size_t) ch];
            for (size_t n = 0; n < a.size(); ++n)
                ASSERT_EQ (a[n], reference[n]) << "channel " << ch << ", sample " << n;
        }
    }

    double rate;
    int blockSize;
    std::array<std::unique_ptr<HostedUnit>, 2> units;
};
