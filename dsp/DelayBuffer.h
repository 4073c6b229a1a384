#pragma once

#include <vector>

// A single-channel ring of samples with a write head that moves one sample per
// write and a fractional read head that moves 1 - speed samples per read. A
// delay time changes by letting the read head glide (speed != 0) until the
// wanted distance is reached, never by jumping it.
//
// Users read the next sample before they write one, so a distance of d
// samples (1 <= d < size) delays by d samples and a distance of 0 by size.
class DelayBuffer
{
public:
    explicit DelayBuffer (int size);

    // Zeroes the ring, puts both heads at 0 and stops any glide.
    void clear() noexcept;
    // Zeroes the ring; heads and glide stay as they are.
    void silence() noexcept;

    // The interpolated sample at the read head; then the head moves by 1 - speed.
    float read() noexcept;

    // Stores x at the write head and moves it on by one sample.
    void write (float x) noexcept;

    // Adds a signed increment to one of the heads, wrapped into [0, size).
    void advance (float& position, float increment) const noexcept;

    // Write head to 0, read head to target wrapped into the ring: a target of
    // size - d leaves the read head d samples behind. Ring and speed untouched.
    void placeHeads (float target) noexcept;

    // Samples by which the read head trails the write head, in [0, size).
    float getDistance() const noexcept;

    // The stop test of a glide towards a target distance, run before a read:
    // within one sample of the target the glide stops. A glide that moves
    // more than one sample per sample could step over that window; its last
    // step is shortened so that it lands on the target instead, and the next
    // test stops it there.
    void stopGlideAt (float targetDistance) noexcept;

    int size = 0;
    float readPos = 0.0f;
    float writePos = 0.0f;
    float speed = 0.0f;
    std::vector<float> samples;
};
