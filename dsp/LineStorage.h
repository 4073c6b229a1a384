#pragma once

// Storage of the long delay lines (Tessaly's, Nimbrel's tanks and loop). A
// unit is prepared beside a running board, off the audio thread; its lines,
// up to 43 MB at 192 kHz, are zeroed with stores that bypass the caches, so
// that preparing one does not leave the audio thread and the board change
// that follows with caches full of zeros.

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// An allocator whose default construction leaves a trivial element as it is.
template <typename T> struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator (const UninitialisedAllocator<U>&) noexcept {}

    template <typename U> void construct (U* p) noexcept (std::is_nothrow_default_constructible_v<U>) { ::new ((void*) p) U; }
    template <typename U, typename... Args> void construct (U* p, Args&&... args)
    {
        ::new ((void*) p) U (std::forward<Args> (args)...);
    }
};

template <typename T> using LineStorage = std::vector<T, UninitialisedAllocator<T>>;

// Zeroes bytes with non-temporal stores where the processor has them.
inline void zeroBypassingCaches (void* data, size_t bytes) noexcept
{
    auto* p = static_cast<char*> (data);
#if defined(__SSE2__) || defined(_M_X64)
    const size_t head = std::min (bytes, (size_t) ((16 - ((std::uintptr_t) p & 15)) & 15));
    std::memset (p, 0, head);
    p += head;
    bytes -= head;
    const __m128i zero = _mm_setzero_si128();
    for (; bytes >= 16; bytes -= 16, p += 16)
        _mm_stream_si128 (reinterpret_cast<__m128i*> (p), zero);
    _mm_sfence();
#endif
    std::memset (p, 0, bytes);
}

// The storage resized to n elements, every one of them zero.
template <typename T> void resizeZeroed (LineStorage<T>& storage, size_t n)
{
    static_assert (std::is_trivially_copyable_v<T>, "zeroed as bytes");
    storage.resize (n);
    zeroBypassingCaches (storage.data(), n * sizeof (T));
}
