// CodingState: what every model of one run reads: the bits of the current byte, the last bytes,
// the positions, the history, the level, the run's generator and memory count. One run owns one;
// components and models hold a reference to it.
//
// Between two coded bits: partialByte lies in 2^bitPos .. 2^(bitPos+1) - 1, and the bytes 1..4
// back equal the bytes of last4. Nothing is reset between the files of a run.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/platform.h"
#include "core/random.h"

// Receives what the models recognise in the coded bytes, for the run's owner to report.
class ImageNotes {
public:
    enum Kind { Jpeg = 0, Bmp = 1, Tiff = 2 };
    virtual void imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) = 0;

protected:
    ~ImageNotes() = default;
};

struct CodingState {
    // REQUIRES: 0 <= level <= 9. memory may be null (nothing counted).
    CodingState(int32_t runLevel, MemoryStats* stats)
        : level(runLevel), memory(stats), history(stats), random(stats) {}
    CodingState(const CodingState&) = delete;
    CodingState& operator=(const CodingState&) = delete;

    int32_t level;             // 0..9
    MemoryStats* memory;       // the run's count of its tables
    int32_t lastBit = 0;       // the bit coded last
    int32_t partialByte = 1;   // bits of the current byte behind a leading 1: 1..255
    uint32_t last4 = 0;        // last four completed bytes, newest in bits 0..7
    int32_t bitPos = 0;        // bits of the current byte already coded, 0..7
    int32_t bytePos = 0;       // whole bytes coded in this run (wraps modulo 2^32)
    Buf history;               // every completed byte, at the position bytePos had before it
    Random random;             // the run's one generator
    ImageNotes* notes = nullptr;
    // The byte whose bits are being coded, where the coder knows it before its bits (compressing),
    // else -1: models may ask for the tables of the next byte's contexts with it. Nothing that is
    // coded depends on it.
    int32_t byteAhead = -1;

    // The bytes after which the models ask for the tables of the next byte's contexts, at the bit
    // where they ask: compressing, the byte being coded, at bitPos 4 (four bits before the first
    // lookups); decoding, at bitPos 7, the two bytes the last bit may complete. Returns how many
    // it wrote to bytes (none at the other bits).
    FORCE_INLINE int32_t aheadBytes(int32_t bytes[2]) const {
        if (byteAhead >= 0) {
            bytes[0] = byteAhead;
            return bitPos == 4;
        }
        if (bitPos != 7) return 0;
        bytes[0] = (partialByte - 128) * 2;
        bytes[1] = bytes[0] + 1;
        return 2;
    }
    // Calls f(c) for each byte c that aheadBytes names.
    template <class F>
    FORCE_INLINE void forEachAheadByte(F f) const {
        int32_t bytes[2];
        for (int32_t j = 0, n = aheadBytes(bytes); j < n; ++j) f(static_cast<uint32_t>(bytes[j]));
    }

    // 64 KiB shifted left by the level: the unit of every model size.
    FORCE_INLINE uint32_t memUnit() const { return 0x10000u << level; }

    // The byte i back (i >= 1); the byte 1 back is the most recently completed one.
    FORCE_INLINE int32_t byteBack(int32_t i) const {
        return history[static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(i)];
    }

    // Advances the state after a coded bit held in lastBit.
    FORCE_INLINE void update() {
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
};
