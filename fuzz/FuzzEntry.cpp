// The libFuzzer entry point of one harness, chosen at compile time by
// PLEXION_FUZZ_HARNESS.

#include "FuzzHarnesses.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return fuzz::PLEXION_FUZZ_HARNESS (data, size);
}
