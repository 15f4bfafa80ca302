// Memory accounting of every counted container (Array, String, Buf).
//
// allocatedBytes is the sum over all live blocks of n * sizeof(T) + ALIGN; peakBytes is its maximum.
// Both are 64-bit: the tables of the highest levels exceed 2 GiB together.
#pragma once
#include <cstdint>

extern int64_t allocatedBytes;
extern int64_t peakBytes;
extern int64_t startTime;  // process clock in milliseconds, read at start-up

inline void noteAllocation(int64_t delta) {
    allocatedBytes += delta;
    if (allocatedBytes > peakBytes) peakBytes = allocatedBytes;
}

// Milliseconds of processor time used by the process so far.
int64_t processClockMs();
