// The x86 call-address transform: relative CALL/JMP displacements whose top byte is 00 or FF become
// absolute targets (modulo 2^25), so repeated calls of one function repeat the same bytes.
#pragma once
#include <cstdint>

#include "core/arithmetic_coder.h"
#include "core/array.h"
#include "core/scratch_file.h"
#include "core/source_reader.h"

// Repeats bit 24 in bits 25..31.
inline uint32_t signExtend25(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v << 7) >> 7); }

// Reads length bytes of in (the segment starting at file offset begin) and writes the payload: the
// length and begin as 4 big-endian bytes each, then the bytes with rewritten operands. The 64 KiB
// work buffer is counted in stats.
void encodeX86(SourceReader& in, ScratchFile& out, int64_t length, int64_t begin, MemoryStats* stats);

// The decoder of x86 payloads, kept for the whole run (all 0 at start). window[0] is the newest byte.
class X86Decoder {
public:
    // The next byte of the current x86 segment as it was before the transform; payload bytes come
    // from next().
    template <class Next>
    int decode(Next& next) {
        // Sizes compare unsigned: a damaged header with its sign bit set must not leave the window
        // empty (valid sizes are below 2^31, where both comparisons agree).
        while (offset == size && windowCount == 0) {
#ifdef LURVIK_FUZZ_SEGMENT_HEADERS
            // As for segment headers: the fuzzing build bounds the headers of a run.
            if (++headersRead > LURVIK_FUZZ_SEGMENT_HEADERS) throw ArchiveTruncated{};
#endif
            offset = 0;
            size = static_cast<int32_t>(readBigEndian(next));
            begin = static_cast<int32_t>(readBigEndian(next));
        }
        while (static_cast<uint32_t>(offset) < static_cast<uint32_t>(size) && windowCount < 5) {
            for (int k = 4; k > 0; --k) window[k] = window[k - 1];
            window[0] = static_cast<uint8_t>(next());
            ++windowCount;
            offset = static_cast<int32_t>(static_cast<uint32_t>(offset) + 1u);
        }
        const uint32_t o = static_cast<uint32_t>(offset);
        if (windowCount == 5 && (window[4] & 0xFE) == 0xE8 && ((window[0] + 1) & 0xFE) == 0 &&
            (((o - 1) ^ (o - 5)) >> 16) == 0) {
            uint32_t v = window[3] | window[2] << 8 | window[1] << 16 | static_cast<uint32_t>(window[0]) << 24;
            v -= o + static_cast<uint32_t>(begin);
            v = signExtend25(v);
            window[3] = static_cast<uint8_t>(v);
            window[2] = static_cast<uint8_t>(v >> 8);
            window[1] = static_cast<uint8_t>(v >> 16);
            window[0] = static_cast<uint8_t>(v >> 24);
        }
        --windowCount;
        return window[windowCount];
    }

    uint8_t window[5] = {0, 0, 0, 0, 0};
    int32_t windowCount = 0;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t begin = 0;
#ifdef LURVIK_FUZZ_SEGMENT_HEADERS
    int32_t headersRead = 0;
#endif

private:
    template <class Next>
    static uint32_t readBigEndian(Next& next) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(next() & 255);
        return v;
    }
};
