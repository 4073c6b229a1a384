#pragma once

#include "dsp/DeferredClear.h"
#include "dsp/LineStorage.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The heads of a ring of `size` samples: a write head that moves one sample
// per write and a fractional read head that moves 1 - speed samples per read.
// A delay time changes by letting the read head glide (speed != 0) until the
// wanted distance is reached, never by jumping it.
//
// Users read the next sample before they write one, so a distance of d
// samples (1 <= d < size) delays by d samples and a distance of 0 by size.
//
// Position is the type of the heads and of the speed. In float, a head far
// from 0 moves in coarse steps (1/64 sample at 144000), which bends slow
// glides; double keeps them exact on every ring a user makes.
template <typename Position> struct DelayHeads
{
    // Where a read finds its two ring samples and how it weighs them.
    struct ReadPoint
    {
        int index, next;
        float fraction;
    };

    // Adds a signed increment to one of the heads, wrapped into [0, size).
    void advance (Position& position, Position increment) const noexcept
    {
        const auto ringSize = (Position) size;

        // The usual step (a head moving on by less than one ring) wraps at
        // most once; this gives the same result as the general path.
        if (increment >= 0 && increment < ringSize && position >= 0 && position < ringSize)
        {
            position += increment;
            if (position >= ringSize)
                position -= ringSize;
            return;
        }
        advanceFar (position, increment);
    }

    // Write head to 0, read head to target wrapped into the ring: a target of
    // size - d leaves the read head d samples behind. Speed untouched.
    void placeHeads (Position target) noexcept
    {
        advance (writePos, -writePos);
        advance (readPos, target - readPos);
    }

    // Samples by which the read head trails the write head, in [0, size).
    Position getDistance() const noexcept
    {
        return readPos <= writePos ? writePos - readPos : (Position) size - (readPos - writePos);
    }

    // The stop test of a glide towards a target distance, run before a read.
    // Within `window` samples of the target the glide stops. A step that
    // would pass the target without entering the window is shortened so that
    // it lands on the target, and the next test stops it there; with a window
    // of 0 every glide ends exactly on its target.
    void stopGlideAt (Position targetDistance, Position window = 1) noexcept;

    // The read head's ring samples and weight; then the head moves on by
    // 1 - speed.
    ReadPoint takeRead() noexcept
    {
        const auto ringSize = (Position) size;
        Position p = readPos;
        while (p >= ringSize)
            p -= ringSize;

        // p lies in [0, size), so k is a valid index and only k + 1 can wrap.
        int k = (int) p;
        if (k >= size)
            k -= size;
        const ReadPoint point {k, k + 1 < size ? k + 1 : 0, (float) (p - (Position) k)};
        advance (readPos, 1 - speed);
        return point;
    }

    // takeRead for a head that does not glide (speed 0), which every head
    // keeps in [0, size): the same point and the same step, with fewer tests.
    ReadPoint takeStillRead() noexcept
    {
        const Position p = readPos;
        const int k = (int) p;
        Position next = p + 1;
        if (next >= (Position) size)
            next -= (Position) size;
        readPos = next;
        return {k, k + 1 < size ? k + 1 : 0, (float) (p - (Position) k)};
    }

    // The write head's ring index.
    int writeIndex() const noexcept
    {
        const int k = (int) writePos;
        return k >= size ? k - size : k;
    }

    // The write head's ring index; then the head moves on by one sample.
    int takeWrite() noexcept
    {
        const int k = writeIndex();
        advance (writePos, 1);
        return k;
    }

    // The ring samples that numReads reads can touch while the speed stays
    // within [lowestSpeed, highestSpeed]: an arc of `length` indices from
    // `first` (around the ring), with a margin for the rounding of the head's
    // steps; the whole ring when the reads can go round it.
    struct Reach
    {
        int first, length;
    };
    Reach readReach (int numReads, Position lowestSpeed, Position highestSpeed) const noexcept;

    int size = 0;
    Position readPos = 0;
    Position writePos = 0;
    Position speed = 0;

private:
    void advanceFar (Position& position, Position increment) const noexcept;
};

// A single-channel delay line: the heads above over a ring of float samples.
template <typename Position> class DelayLineOf : public DelayHeads<Position>
{
public:
    explicit DelayLineOf (int ringSize);

    // Zeroes the ring, puts both heads at 0 and stops any glide.
    void clear() noexcept;
    // Zeroes the ring; heads and glide stay as they are.
    void silence() noexcept;

    // silence() and clear() spread over the runs that follow (DeferredClear):
    // the ring is zeroed only where and when a run's reads reach it, so reads
    // find what they would after silence() or clear(), as long as every run
    // of reads and writes is announced by prepareRun.
    void silenceGradually() noexcept { pendingClear.start (this->size); }
    void clearGradually() noexcept
    {
        silenceGradually();
        this->readPos = 0;
        this->writePos = 0;
        this->speed = 0;
    }

    // Before a run of n reads, each followed by a write, while the speed
    // stays within [lowestSpeed, highestSpeed]: zeroes what the reads can
    // reach of a gradual silence. Nothing to do otherwise.
    void prepareRun (int n, Position lowestSpeed, Position highestSpeed) noexcept
    {
        if (!pendingClear.isActive())
            return;
        const auto reach = this->readReach (n, lowestSpeed, highestSpeed);
        pendingClear.zero (samples.data(), reach.first, reach.length);
        pendingClear.wrote (samples.data(), this->writeIndex(), n);
    }

    // Inspection: the sample a read finds at a ring index (0 where a gradual
    // silence has not come yet), and whether one is under way.
    float sampleAt (int index) const noexcept { return pendingClear.holdsWritten (index) ? samples[(size_t) index] : 0.0f; }
    bool isSilencing() const noexcept { return pendingClear.isActive(); }

    // The interpolated sample at the read head; then the head moves by 1 - speed.
    float read() noexcept
    {
        const auto point = this->takeRead();
        const float f = point.fraction;
        return (1.0f - f) * samples[(size_t) point.index] + f * samples[(size_t) point.next];
    }

    // Stores x at the write head and moves it on by one sample.
    void write (float x) noexcept { samples[(size_t) this->takeWrite()] = x; }

    // n reads, each followed by the write of step (the sample read), while
    // the read head is still (speed 0): it then moves one whole sample per
    // read, so its ring index steps by one and its weights stay. Gives what
    // n calls of read and write give, up to the last bits of the head's
    // fractional part.
    template <typename Step> void readAndWriteStill (int n, Step&& step) noexcept
    {
        auto& heads = static_cast<DelayHeads<Position>&> (*this);
        const int last = heads.size - 1;
        Position p = heads.readPos;
        while (p >= (Position) heads.size)
            p -= (Position) heads.size;
        int k = std::min ((int) p, last);
        const Position part = p - (Position) k;
        const auto f = (float) part;
        int w = std::min ((int) heads.writePos, last);

        float* ring = samples.data();
        for (int i = 0; i < n; ++i)
        {
            const int next = k < last ? k + 1 : 0;
            const float y = (1.0f - f) * ring[k] + f * ring[next];
            ring[w] = step (y);
            k = next;
            w = w < last ? w + 1 : 0;
        }
        heads.readPos = (Position) k + part;
        heads.writePos = (Position) w;
    }

    LineStorage<float> samples;

private:
    DeferredClear pendingClear;
};

// The line of the reverb tanks and echoes.
using DelayBuffer = DelayLineOf<float>;
// The line of delays whose time glides slowly over long rings.
using PreciseDelayBuffer = DelayLineOf<double>;
