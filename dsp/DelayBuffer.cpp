#include "dsp/DelayBuffer.h"

#include <algorithm>
#include <cmath>

template <typename Position>
DelayLineOf<Position>::DelayLineOf (int newSize) : size (std::max (1, newSize)), samples ((size_t) size, 0.0f)
{
    clear();
}

template <typename Position> void DelayLineOf<Position>::silence() noexcept { std::fill (samples.begin(), samples.end(), 0.0f); }

template <typename Position> void DelayLineOf<Position>::clear() noexcept
{
    silence();
    readPos = 0;
    writePos = 0;
    speed = 0;
}

template <typename Position> void DelayLineOf<Position>::advance (Position& position, Position increment) const noexcept
{
    const auto ringSize = (Position) size;

    // The usual step (a head moving on by less than one ring) wraps at most
    // once; this gives the same result as the general path below.
    if (increment >= 0 && increment < ringSize && position >= 0 && position < ringSize)
    {
        position += increment;
        if (position >= ringSize)
            position -= ringSize;
        return;
    }

    // A non-finite step would leave the head nowhere in the ring.
    if (!std::isfinite (increment))
        return;

    // Far-off targets are folded first so that the wrap loops stay short.
    if (std::abs (increment) > 4 * ringSize)
        increment = std::fmod (increment, ringSize);

    while (position + increment < 0)
        increment += ringSize;

    position += increment;

    while (position >= ringSize)
        position -= ringSize;
}

template <typename Position> float DelayLineOf<Position>::read() noexcept
{
    const auto ringSize = (Position) size;
    Position p = readPos;
    while (p >= ringSize)
        p -= ringSize;

    // p lies in [0, size), so k is a valid index and only k + 1 can wrap.
    int k = (int) p;
    if (k >= size)
        k -= size;
    const int next = k + 1 < size ? k + 1 : 0;
    const auto f = (float) (p - (Position) k);
    const float value = (1.0f - f) * samples[(size_t) k] + f * samples[(size_t) next];

    advance (readPos, 1 - speed);
    return value;
}

template <typename Position> void DelayLineOf<Position>::write (float x) noexcept
{
    int k = (int) writePos;
    if (k >= size)
        k -= size;
    samples[(size_t) k] = x;
    advance (writePos, 1);
}

template <typename Position> void DelayLineOf<Position>::placeHeads (Position target) noexcept
{
    advance (writePos, -writePos);
    advance (readPos, target - readPos);
}

template <typename Position> Position DelayLineOf<Position>::getDistance() const noexcept
{
    return readPos <= writePos ? writePos - readPos : (Position) size - (readPos - writePos);
}

template <typename Position> void DelayLineOf<Position>::stopGlideAt (Position targetDistance, Position window) noexcept
{
    // A landing step leaves the head on the target up to rounding.
    constexpr Position landed = (Position) 1.0e-6;

    const Position distance = getDistance();
    const Position off = std::abs (distance - targetDistance);
    if (off < window || off < landed)
    {
        speed = 0;
        return;
    }

    if (speed == 0 || !std::isfinite (speed))
        return;

    // After this read and the write that follows, the distance has moved by
    // speed (around the ring). Way left to the target, in the glide's direction:
    Position remaining = speed > 0 ? targetDistance - distance : distance - targetDistance;
    if (remaining < 0)
        remaining += (Position) size;

    // A step that would leave the target behind it without entering the
    // window takes the exact remainder instead.
    if (std::abs (speed) >= remaining + window)
        speed = speed > 0 ? remaining : -remaining;
}

template class DelayLineOf<float>;
template class DelayLineOf<double>;
