// Helpers for the unit tests of the coding core and the components: a fresh shared coding state
// and the coding of bits and bytes through it, as the arithmetic coder does.
#pragma once
#include <cstdint>

#include "core/shared_state.h"

namespace testing_support {

// Puts the shared coding state back to the start of a run, with a zeroed history of 64 KiB.
inline void startRun() {
    resetSharedState();
    if (history.size() < 0x10000) history.setSize(0x10000);
    for (uint32_t p = 0; p < static_cast<uint32_t>(history.size()); ++p) history[p] = 0;
}

// Codes one bit: lastBit becomes y and the shared state advances.
inline void codeBit(int32_t y) {
    lastBit = y;
    updateSharedState();
}

// The bit of byte c coded at the current bitPos (most significant first).
inline int32_t bitOf(int32_t c) { return (c >> (7 - bitPos)) & 1; }

}  // namespace testing_support
