#include "dsp/DelayBuffer.h"

#include <algorithm>
#include <cmath>

DelayBuffer::DelayBuffer (int newSize) : size (std::max (1, newSize)), samples ((size_t) size, 0.0f) { clear(); }

void DelayBuffer::silence() noexcept { std::fill (samples.begin(), samples.end(), 0.0f); }

void DelayBuffer::clear() noexcept
{
    silence();
    readPos = 0.0f;
    writePos = 0.0f;
    speed = 0.0f;
}

void DelayBuffer::advance (float& position, float increment) const noexcept
{
    const auto ringSize = (float) size;

    // The usual step (a head moving on by less than one ring) wraps at most
    // once; this gives the same result as the general path below.
    if (increment >= 0.0f && increment < ringSize && position >= 0.0f && position < ringSize)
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
    if (std::abs (increment) > 4.0f * ringSize)
        increment = std::fmod (increment, ringSize);

    while (position + increment < 0.0f)
        increment += ringSize;

    position += increment;

    while (position >= ringSize)
        position -= ringSize;
}

float DelayBuffer::read() noexcept
{
    const auto ringSize = (float) size;
    float p = readPos;
    while (p >= ringSize)
        p -= ringSize;

    // p lies in [0, size), so k is a valid index and only k + 1 can wrap.
    int k = (int) p;
    if (k >= size)
        k -= size;
    const int next = k + 1 < size ? k + 1 : 0;
    const float f = p - (float) k;
    const float value = (1.0f - f) * samples[(size_t) k] + f * samples[(size_t) next];

    advance (readPos, 1.0f - speed);
    return value;
}

void DelayBuffer::write (float x) noexcept
{
    int k = (int) writePos;
    if (k >= size)
        k -= size;
    samples[(size_t) k] = x;
    advance (writePos, 1.0f);
}

void DelayBuffer::placeHeads (float target) noexcept
{
    advance (writePos, -writePos);
    advance (readPos, target - readPos);
}

float DelayBuffer::getDistance() const noexcept
{
    return readPos <= writePos ? writePos - readPos : (float) size - (readPos - writePos);
}

void DelayBuffer::stopGlideAt (float targetDistance) noexcept
{
    const float distance = getDistance();
    if (std::abs (distance - targetDistance) < 1.0f)
    {
        speed = 0.0f;
        return;
    }

    if (speed == 0.0f || !std::isfinite (speed))
        return;

    // After this read and the write that follows, the distance has moved by
    // speed (around the ring). Way left to the target, in the glide's direction:
    float remaining = speed > 0.0f ? targetDistance - distance : distance - targetDistance;
    if (remaining < 0.0f)
        remaining += (float) size;

    // A step that would leave the target at least one sample behind it would
    // skip the stop window; take the exact remainder instead.
    if (std::abs (speed) >= remaining + 1.0f)
        speed = speed > 0.0f ? remaining : -remaining;
}
