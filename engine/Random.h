#pragma once

// The program's pseudo-random generator: uniform integers 0 to 32767, one
// process-wide sequence that is never seeded (it starts from the same state in
// every process), safe to call from several threads at once.
inline constexpr int pxRandMax = 32767;
int pxRand() noexcept;
