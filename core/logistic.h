// The logistic tables: squash (stretched value -> 12-bit probability), stretch (its inverse) and
// ilog (about 16 * log2(x) of a 16-bit count).
//
// Probabilities are 12-bit (0..4095, the chance of a 1 in units of 1/4096); the stretched scale is
// -2047..2047, the logit scaled by 256. Every value here is part of the archive format.
#pragma once
#include <cstdint>

#include <array>

#include "core/platform.h"

// Probability at stretched value (i - 16) * 128. Not symmetric: the middle is 2047, the top 4094.
inline constexpr int32_t kSquashTable[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                             310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                             3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
static_assert(kSquashTable[16] == 2047 && kSquashTable[32] == 4094, "squash midpoint and top are format");

// REQUIRES: nothing; any 32-bit d. Returns 0..4095.
FORCE_INLINE constexpr int32_t squash(int32_t d) {
    if (d > 2047) return 4095;
    if (d < -2047) return 0;
    const int32_t w = d & 127;
    const int32_t i = (d >> 7) + 16;
    return (kSquashTable[i] * (128 - w) + kSquashTable[i + 1] * w + 64) >> 7;
}

// stretch(p) = the smallest x in -2047..2047 with squash(x) >= p; stretch(4095) = 2047.
// ilog(x): entries 0 and 1 are 0; built by summing 774541002 / (2x - 1) into a 32-bit accumulator.
// Both are built at compile time and never change.
extern const std::array<int16_t, 4096> kStretchTable;
extern const std::array<uint8_t, 65536> kIlogTable;

// The bytes the two tables count for in a run's memory figure (they are part of every run).
constexpr int64_t kLogisticTablesCountedBytes = 4096 * 2 + 65536;

// REQUIRES: 0 <= p <= 4095. Returns -2047..2047.
FORCE_INLINE int32_t stretch(int32_t p) { return kStretchTable[p]; }
// REQUIRES: 0 <= x <= 65535. Returns 0..255.
FORCE_INLINE int32_t ilog(int32_t x) { return kIlogTable[x]; }
