// Helpers for the unit tests of the coding core and the components: a run's coding state of its
// own, counted in its own MemoryStats, and the coding of bits and bytes through it, as the run
// does after each coded bit.
#pragma once
#include <cstdint>

#include "core/coding_state.h"
#include "core/memory_stats.h"

namespace testing_support {

// The coding state of a fresh run at the level, with a zeroed history of 64 KiB (or more).
// Components under test take state; their tables are counted in stats.
struct TestRun {
    explicit TestRun(int32_t level = 5, int64_t historyBytes = 0x10000) : state(level, &stats) {
        state.history.setSize(historyBytes);
    }
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    // Codes one bit: lastBit becomes y and the state advances.
    void codeBit(int32_t y) {
        state.lastBit = y;
        state.update();
    }
    // Codes the eight bits of byte c, most significant first.
    void codeByte(int32_t c) {
        for (int32_t b = 7; b >= 0; --b) codeBit((c >> b) & 1);
    }
    // The bit of byte c coded at the current bitPos (most significant first).
    int32_t bitOf(int32_t c) const { return (c >> (7 - state.bitPos)) & 1; }

    MemoryStats stats;  // declared first: the state's own tables are counted in it
    CodingState state;
};

}  // namespace testing_support
