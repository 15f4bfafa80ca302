// The coding state shared by every model: the bits of the current byte, the last bytes, the
// positions and the history. All of it is plain global data; one thread reads and writes it.
//
// Between two coded bits: partialByte lies in 2^bitPos .. 2^(bitPos+1) - 1, and the bytes 1..4
// back equal the bytes of last4. Nothing is reset between the files of a run.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/platform.h"

extern int32_t level;        // 0..9, default 5
extern int32_t lastBit;      // the bit coded last
extern int32_t partialByte;  // bits of the current byte behind a leading 1: 1..255
extern uint32_t last4;       // last four completed bytes, newest in bits 0..7
extern int32_t bitPos;       // bits of the current byte already coded, 0..7
extern int32_t bytePos;      // whole bytes coded in this run (wraps modulo 2^32)
extern Buf history;          // every completed byte, at the position bytePos had before it

// 64 KiB shifted left by the level: the unit of every model size.
FORCE_INLINE uint32_t memUnit() { return 0x10000u << level; }

// The byte i back (i >= 1); the byte 1 back is the most recently completed one.
FORCE_INLINE int32_t byteBack(int32_t i) {
    return history[static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(i)];
}

// Advances the shared state after a coded bit held in lastBit.
FORCE_INLINE void updateSharedState() {
    partialByte = partialByte * 2 + lastBit;
    if (partialByte >= 256) {
        const int32_t c = partialByte - 256;
        history[static_cast<uint32_t>(bytePos)] = static_cast<uint8_t>(c);
        bytePos = static_cast<int32_t>(static_cast<uint32_t>(bytePos) + 1u);
        last4 = (last4 << 8) + static_cast<uint32_t>(c);
        partialByte = 1;
    }
    bitPos = (bitPos + 1) & 7;
}

// Puts the shared coding state back to its start values (used by tests that code several runs).
void resetSharedState();
