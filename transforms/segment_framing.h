// Segments of a block: detection of JPEG and x86 data, the framing of each segment as a type byte
// and a 4-byte big-endian length before its payload, and the decoding of that framing.
#pragma once
#include <cstdint>

#include "core/arithmetic_coder.h"
#include "core/scratch_file.h"
#include "core/source_reader.h"
#include "transforms/x86_transform.h"

// The first byte of every segment in the coded stream.
struct SegmentType {
    enum : int32_t { Plain = 0, Jpeg = 1, X86 = 2 };
};

// Scans at most n bytes of in from its position; type is that of the segment beginning there.
// Returns the type of the segment that follows (0, 1 or 2), or -1 if the input ended; in is left
// at the end of the current segment.
int32_t detectSegment(SourceReader& in, int64_t n, int32_t type, MemoryStats* stats);

// Frames the next n bytes of in into out. Stops early (leaving the block short) if in ends.
// Scratch tables are counted in stats.
void encodeSegments(SourceReader& in, ScratchFile& out, int64_t n, MemoryStats* stats);

// Copies length bytes from in to out.
void copySegment(SourceReader& in, ScratchFile& out, int64_t length);

// The decoder of the framing, kept for the whole run: the type of the current segment and its
// bytes still due, and the x86 decoder inside x86 segments.
class SegmentDecoder {
public:
    // The next byte of the data as it was before framing; every framed byte comes from next(),
    // a callable returning int.
    template <class Next>
    int decode(Next& next) {
        while (segRemaining == 0) {
#ifdef LURVIK_FUZZ_SEGMENT_HEADERS
            // Segment headers give out nothing, and a stream of them can cost few bits each: the
            // fuzzing build ends a run's stream after that many headers, so that every input stays
            // fast to run. The stream then reads as one that ends early.
            if (++headersRead > LURVIK_FUZZ_SEGMENT_HEADERS) throw ArchiveTruncated{};
#endif
            segType = next();
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<uint32_t>(next() & 255);
            segRemaining = static_cast<int32_t>(length);
            if (segRemaining < 0) segRemaining = 1;
        }
        --segRemaining;
        if (segType == SegmentType::X86) return x86.decode(next);
        return next();
    }

    int32_t segType = 0;
    int32_t segRemaining = 0;
    X86Decoder x86;
#ifdef LURVIK_FUZZ_SEGMENT_HEADERS
    int32_t headersRead = 0;
#endif
};
