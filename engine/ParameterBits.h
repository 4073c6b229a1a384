#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// One bit per host parameter, for what waits to be told of it (a value, the
// end of a gesture): any thread marks a parameter, and whoever tells takes
// the bits set so far, leaving none. Taken bits are plain words, walked with
// forEachBit. No lock: a mark made during a take is taken now or by the next.
template <int numParameters> class ParameterBits
{
public:
    static constexpr std::size_t numWords = (std::size_t) (numParameters + 63) / 64;
    using Words = std::array<std::uint64_t, numWords>;

    ParameterBits() noexcept
    {
        for (auto& word : words)
            word.store (0);
    }

    // Any thread. An index outside the set is ignored.
    void mark (int index) noexcept
    {
        if (index >= 0 && index < numParameters)
            words[(std::size_t) index / 64].fetch_or (std::uint64_t {1} << (index % 64));
    }
    // Sets every bit set in from; whether there was any.
    bool markAll (const Words& from) noexcept
    {
        bool any = false;
        for (std::size_t w = 0; w < numWords; ++w)
            if (from[w] != 0)
            {
                words[w].fetch_or (from[w]);
                any = true;
            }
        return any;
    }
    // Adds the bits set to into and clears them here.
    void takeInto (Words& into) noexcept
    {
        for (std::size_t w = 0; w < numWords; ++w)
            into[w] |= words[w].exchange (0);
    }

private:
    std::array<std::atomic<std::uint64_t>, numWords> words;
};

// Calls call (index) for every bit set in words, lowest first.
template <typename Words, typename Call> void forEachBit (const Words& words, Call&& call)
{
    for (std::size_t w = 0; w < words.size(); ++w)
        for (auto bits = words[w]; bits != 0; bits &= bits - 1)
            call ((int) w * 64 + __builtin_ctzll (bits));
}
