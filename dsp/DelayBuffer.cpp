#include "dsp/DelayBuffer.h"

#include <algorithm>

template <typename Position> void DelayHeads<Position>::advanceFar (Position& position, Position increment) const noexcept
{
    const auto ringSize = (Position) size;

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

template <typename Position> void DelayHeads<Position>::stopGlideAt (Position targetDistance, Position window) noexcept
{
    // A landing step leaves the head on the target up to rounding.
    constexpr auto landed = (Position) 1.0e-6;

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

template <typename Position> DelayLineOf<Position>::DelayLineOf (int newSize)
{
    resizeZeroed (samples, (size_t) std::max (1, newSize));
    this->size = std::max (1, newSize);
    clear();
}

template <typename Position>
typename DelayHeads<Position>::Reach DelayHeads<Position>::readReach (int numReads, Position lowestSpeed,
                                                                      Position highestSpeed) const noexcept
{
    if (numReads <= 0 || size <= 0)
        return {0, 0};

    // Read t lies t steps of 1 - speed beyond the read head and touches the
    // index below it and the one after. A float head far out rounds each
    // step by up to 1/64 sample; the margin covers four times that.
    const double steps = (double) (numReads - 1);
    const double back = std::min (0.0, steps * (1.0 - (double) highestSpeed));
    const double ahead = std::max (0.0, steps * (1.0 - (double) lowestSpeed));
    const double margin = 2.0 + steps / 16.0;
    const double low = std::floor ((double) readPos + back - margin);
    const double high = std::floor ((double) readPos + ahead + margin) + 1.0;
    if (!std::isfinite (low) || !std::isfinite (high) || high - low + 1.0 >= (double) size)
        return {0, size};

    int first = (int) std::fmod (low, (double) size);
    if (first < 0)
        first += size;
    return {first, (int) (high - low) + 1};
}

template <typename Position> void DelayLineOf<Position>::silence() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    pendingClear.stop();
}

template <typename Position> void DelayLineOf<Position>::clear() noexcept
{
    silence();
    this->readPos = 0;
    this->writePos = 0;
    this->speed = 0;
}

template struct DelayHeads<float>;
template struct DelayHeads<double>;
template class DelayLineOf<float>;
template class DelayLineOf<double>;
