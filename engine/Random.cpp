/*
 * Steps one shared 32-bit linear congruential state atomically and returns fifteen high bits of
 * each new state.
 */
#include "engine/Random.h"

#include <atomic>
#include <cstdint>

namespace
{
std::atomic<uint32_t> randState {1};

constexpr uint32_t nextState (uint32_t s) noexcept { return s * 214013u + 2531011u; }
} // namespace

int pxRand() noexcept
{
    auto current = randState.load (std::memory_order_relaxed);
    uint32_t next;
    do
        next = nextState (current);
    while (!randState.compare_exchange_weak (current, next, std::memory_order_relaxed));
    return (int) ((next >> 16) & 0x7fffu);
}
