#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

// The clear of a ring, carried out piece by piece just before reads need it
// instead of all at once. From start() on, every sample of the ring counts as
// zero until it is written again. Before each run of reads and writes, the
// ring's owner hands over where the run's reads can reach (zero) and then
// where its writes go (wrote): zero() sets each sample there that was not
// written since start() to zero. A read thus finds exactly what it would find
// had the whole ring been zeroed at start(), and a run pays only for its own
// reach. The clear is over once writes have covered the whole ring.
//
// A sample not written since start() may be zeroed at any time without
// changing what a read finds, so a reach may be generous. The written parts
// are kept exactly, as at most maxArcs arcs of the ring; when one more does
// not fit, the smallest gap between two arcs is zeroed and they become one.
class DeferredClear
{
public:
    static constexpr int maxArcs = 4;

    // Starts the clear of a ring of ringSize samples; a clear under way
    // starts over (nothing counts as written any more).
    void start (int ringSize) noexcept
    {
        size = ringSize;
        numArcs = 0;
        active = ringSize > 0;
    }

    // Ends the clear: the ring was zeroed whole, or is new.
    void stop() noexcept
    {
        active = false;
        numArcs = 0;
    }

    bool isActive() const noexcept { return active; }

    // Zeroes each sample of the arc of length samples from first (indices
    // taken around the ring) that was not written since start().
    template <typename Sample> void zero (Sample* ring, int first, int length) noexcept
    {
        if (!active || length <= 0)
            return;
        length = std::min (length, size);
        first = wrap (first);

        // The written arcs as spans of offsets from first, cut to the arc.
        struct Span
        {
            int begin, end;
        };
        std::array<Span, 2 * maxArcs> written {};
        int numWritten = 0;
        const auto cut = [&] (int begin, int end)
        {
            begin = std::max (begin, 0);
            end = std::min (end, length);
            if (begin < end)
                written[(size_t) numWritten++] = {begin, end};
        };
        for (int i = 0; i < numArcs; ++i)
        {
            const auto& arc = arcs[(size_t) i];
            const int offset = wrap (arc.first - first);
            cut (offset, std::min (offset + arc.length, size));
            if (offset + arc.length > size)
                cut (0, offset + arc.length - size);
        }
        sortBy (written.data(), numWritten, [] (const Span& span) { return span.begin; });

        int offset = 0;
        for (int i = 0; i < numWritten; ++i)
        {
            const auto& span = written[(size_t) i];
            if (span.begin > offset)
                zeroArc (ring, first + offset, span.begin - offset);
            offset = std::max (offset, span.end);
        }
        if (offset < length)
            zeroArc (ring, first + offset, length - offset);
    }

    // Records that the arc of length samples from first is written from now
    // on; a run calls it after its zero() calls.
    template <typename Sample> void wrote (Sample* ring, int first, int length) noexcept
    {
        if (!active || length <= 0)
            return;
        if (length >= size)
        {
            stop();
            return;
        }

        Arc added {wrap (first), length};
        for (int i = 0; i < numArcs;)
        {
            if (touch (arcs[(size_t) i], added))
            {
                added = join (arcs[(size_t) i], added);
                arcs[(size_t) i] = arcs[(size_t) --numArcs];
                i = 0;
                continue;
            }
            ++i;
        }
        arcs[(size_t) numArcs++] = added;

        if (numArcs > maxArcs)
            joinNearest (ring);
        if (numArcs == 1 && arcs[0].length >= size)
            stop();
    }

    // Whether a read at the index finds what was written there: true when no
    // clear is under way or the index was written since start().
    bool holdsWritten (int index) const noexcept
    {
        if (!active)
            return true;
        for (int i = 0; i < numArcs; ++i)
            if (wrap (index - arcs[(size_t) i].first) < arcs[(size_t) i].length)
                return true;
        return false;
    }

private:
    struct Arc
    {
        int first, length;
    };

    // An insertion sort: a handful of items, and no bounds warnings.
    template <typename Item, typename Key> static void sortBy (Item* items, int count, Key key) noexcept
    {
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && key (items[j]) < key (items[j - 1]); --j)
                std::swap (items[j], items[j - 1]);
    }

    int wrap (int index) const noexcept
    {
        index %= size;
        return index < 0 ? index + size : index;
    }

    template <typename Sample> void zeroArc (Sample* ring, int first, int length) const noexcept
    {
        static_assert (std::is_trivially_copyable_v<Sample>, "samples are zeroed bytewise");
        first = wrap (first);
        const int head = std::min (length, size - first);
        std::memset (static_cast<void*> (ring + first), 0, sizeof (Sample) * (size_t) head);
        if (length > head)
            std::memset (static_cast<void*> (ring), 0, sizeof (Sample) * (size_t) (length - head));
    }

    // Whether b overlaps a or meets it at either end.
    bool touch (const Arc& a, const Arc& b) const noexcept
    {
        const int offset = wrap (b.first - a.first);
        return offset <= a.length || offset + b.length >= size;
    }

    // The arc that covers two touching arcs (the whole ring at most).
    Arc join (const Arc& a, const Arc& b) const noexcept
    {
        const int offset = wrap (b.first - a.first);
        if (offset <= a.length)
            return {a.first, std::min (size, std::max (a.length, offset + b.length))};
        // b runs on over a's start.
        return {b.first, std::min (size, std::max (b.length, size - offset + a.length))};
    }

    // One arc too many: zeroes the smallest gap between two arcs (nothing
    // there was written) and joins them.
    template <typename Sample> void joinNearest (Sample* ring) noexcept
    {
        sortBy (arcs.data(), numArcs, [] (const Arc& arc) { return arc.first; });
        int best = 0, bestGap = size;
        for (int i = 0; i < numArcs; ++i)
        {
            const auto& a = arcs[(size_t) i];
            const auto& b = arcs[(size_t) ((i + 1) % numArcs)];
            const int gap = wrap (b.first - (a.first + a.length));
            if (gap < bestGap)
            {
                bestGap = gap;
                best = i;
            }
        }
        auto& a = arcs[(size_t) best];
        const int next = (best + 1) % numArcs;
        const auto& b = arcs[(size_t) next];
        zeroArc (ring, a.first + a.length, bestGap);
        a.length = std::min (size, a.length + bestGap + b.length);
        arcs[(size_t) next] = arcs[(size_t) --numArcs];
    }

    std::array<Arc, maxArcs + 1> arcs {};
    int numArcs = 0, size = 0;
    bool active = false;
};
