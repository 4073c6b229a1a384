#include <gtest/gtest.h>

#include "dsp/DeferredClear.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A ring under a deferred clear beside a plain record of which samples were
// written since the clear started and with what. The ring starts full of NaN
// (what the clear must never let a read find).
struct Model
{
    explicit Model (int size) : ring ((size_t) size, std::nanf ("")), written ((size_t) size, false), values ((size_t) size)
    {
        clear.start (size);
    }

    int size() const { return (int) ring.size(); }
    size_t at (int index) const { return (size_t) (((index % size()) + size()) % size()); }

    static bool same (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }

    // A run: zeroes its reach, then writes its arc with fresh values.
    void run (int reachFirst, int reachLength, int writeFirst, int writeLength)
    {
        std::vector<bool> inReach ((size_t) size(), false);
        for (int i = 0; i < std::min (reachLength, size()); ++i)
            inReach[at (reachFirst + i)] = true;

        // In the reach, every unwritten sample becomes 0; nothing else changes.
        const auto before = ring;
        clear.zero (ring.data(), reachFirst, reachLength);
        for (size_t k = 0; k < ring.size(); ++k)
        {
            if (inReach[k] && !written[k])
                ASSERT_EQ (ring[k], 0.0f) << "an unwritten sample in reach was left at " << k;
            else
                ASSERT_TRUE (same (ring[k], before[k])) << "sample " << k << " changed";
        }

        for (int i = 0; i < writeLength; ++i)
        {
            const auto k = at (writeFirst + i);
            ring[k] = values[k] = (float) ++counter;
            written[k] = true;
        }
        // Noting the writes may zero unwritten samples only.
        clear.wrote (ring.data(), writeFirst, writeLength);
        for (size_t k = 0; k < ring.size(); ++k)
        {
            if (written[k])
                ASSERT_EQ (ring[k], values[k]) << "a written sample was zeroed at " << k;
            else
                ASSERT_TRUE (std::isnan (ring[k]) || ring[k] == 0.0f) << k;
        }
    }

    // What a read finds matches the record wherever the clear says so.
    void expectConsistent() const
    {
        for (int k = 0; k < size(); ++k)
        {
            const bool holds = clear.holdsWritten (k);
            if (written[(size_t) k])
            {
                EXPECT_TRUE (holds) << k;
            }
            else if (holds)
            {
                EXPECT_EQ (ring[(size_t) k], 0.0f) << "counted as written, holding " << ring[(size_t) k] << " at " << k;
            }
        }
        if (std::all_of (written.begin(), written.end(), [] (bool w) { return w; }))
        {
            EXPECT_FALSE (clear.isActive());
        }
    }

    DeferredClear clear;
    std::vector<float> ring;
    std::vector<bool> written;
    std::vector<float> values;
    int counter = 0;
};
} // namespace

// Runs by hand: arcs that wrap round the ring, reaches that overlap written
// parts on either side or hold them, written arcs that meet or overlap and
// become one, and more separate written arcs than the clear keeps (the gap
// between the nearest two is zeroed). Each run checks that its reach was
// zeroed except where written and nothing else changed, that noting writes
// zeroes nothing written, and that the clear ends once all was written.
TEST (DeferredClear, ZeroesExactlyWhatWasNotWritten)
{
    struct Run
    {
        int reachFirst, reachLength, writeFirst, writeLength;
    };
    struct Case
    {
        const char* name;
        int size;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {"a still reader", 32, {{20, 5, 0, 4}, {24, 5, 4, 4}, {28, 5, 8, 4}, {0, 5, 12, 4}, {4, 5, 16, 4}}},
        {"wrapping arcs", 16, {{14, 4, 13, 5}, {10, 8, 2, 3}, {0, 16, 5, 10}}},
        {"reach holding written parts", 40, {{0, 0, 10, 3}, {0, 0, 20, 3}, {5, 25, 30, 2}, {28, 20, 0, 0}}},
        {"meeting and overlapping writes", 24, {{0, 0, 4, 4}, {0, 0, 8, 4}, {0, 0, 6, 10}, {0, 0, 2, 3}, {0, 24, 0, 0}}},
        {"too many separate writes",
         60,
         {{0, 0, 0, 2}, {0, 0, 10, 2}, {0, 0, 21, 2}, {0, 0, 40, 2}, {0, 0, 45, 2}, {0, 60, 50, 3}}},
        {"a reach longer than the ring", 12, {{3, 30, 3, 2}, {0, 0, 5, 11}}},
        {"a write longer than the ring", 12, {{0, 4, 7, 40}, {0, 12, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Model model (c.size);
        for (const auto& r : c.runs)
        {
            model.run (r.reachFirst, r.reachLength, r.writeFirst, r.writeLength);
            model.expectConsistent();
        }
    }

    // Five separate arcs: the gap of 3 between the arcs at 21 and 26 is the
    // smallest and is zeroed; the others stay unwritten (NaN).
    Model model (60);
    for (const int first : {0, 10, 21, 26, 40})
        model.run (0, 0, first, 2);
    for (int k = 23; k < 26; ++k)
        EXPECT_EQ (model.ring[(size_t) k], 0.0f) << k;
    for (const int k : {2, 9, 12, 20, 28, 39, 42, 59})
        EXPECT_TRUE (std::isnan (model.ring[(size_t) k])) << k;
}

// Random runs, as a reader and a writer that jump about would make them.
TEST (DeferredClear, RandomRunsKeepEveryWrittenSample)
{
    juce::Random random (21);
    for (int round = 0; round < 200; ++round)
    {
        const int size = 1 + random.nextInt (70);
        Model model (size);
        for (int r = 0; r < 40 && model.clear.isActive(); ++r)
        {
            model.run (random.nextInt (3 * size) - size, random.nextInt (size + 3), random.nextInt (3 * size) - size,
                       random.nextInt (std::max (1, size / 3)));
            model.expectConsistent();
            ASSERT_FALSE (HasFailure()) << "ring of " << size << ", round " << round << ", run " << r;
        }
    }
}
