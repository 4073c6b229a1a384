#pragma once

#include <vector>

// A single-channel ring of samples with a write head that moves one sample per
// write and a fractional read head that moves 1 - speed samples per read. A
// delay time changes by letting the read head glide (speed != 0) until the
// wanted distance is reached, never by jumping it.
//
// Users read the next sample before they write one, so a distance of d
// samples (1 <= d < size) delays by d samples and a distance of 0 by size.
//
// Position is the type of the heads and of the speed. In float, a head far
// from 0 moves in coarse steps (1/64 sample at 144000), which bends slow
// glides; double keeps them exact on every ring a user makes.
template <typename Position> class DelayLineOf
{
public:
    explicit DelayLineOf (int size);

    // Zeroes the ring, puts both heads at 0 and stops any glide.
    void clear() noexcept;
    // Zeroes the ring; heads and glide stay as they are.
    void silence() noexcept;

    // The interpolated sample at the read head; then the head moves by 1 - speed.
    float read() noexcept;

    // Stores x at the write head and moves it on by one sample.
    void write (float x) noexcept;

    // Adds a signed increment to one of the heads, wrapped into [0, size).
    void advance (Position& position, Position increment) const noexcept;

    // Write head to 0, read head to target wrapped into the ring: a target of
    // size - d leaves the read head d samples behind. Ring and speed untouched.
    void placeHeads (Position target) noexcept;

    // Samples by which the read head trails the write head, in [0, size).
    Position getDistance() const noexcept;

    // The stop test of a glide towards a target distance, run before a read.
    // Within `window` samples of the target the glide stops. A step that
    // would pass the target without entering the window is shortened so that
    // it lands on the target, and the next test stops it there; with a window
    // of 0 every glide ends exactly on its target.
    void stopGlideAt (Position targetDistance, Position window = 1) noexcept;

    int size = 0;
    Position readPos = 0;
    Position writePos = 0;
    Position speed = 0;
    std::vector<float> samples;
};

// The line of the reverb tanks and echoes.
using DelayBuffer = DelayLineOf<float>;
// The line of delays whose time glides slowly over long rings.
using PreciseDelayBuffer = DelayLineOf<double>;
