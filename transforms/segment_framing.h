// Segments of a block: detection of JPEG and x86 data, the framing of each segment as a type byte
// and a 4-byte big-endian length before its payload, and the decoding of that framing.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/arithmetic_coder.h"

// The first byte of every segment in the coded stream.
struct SegmentType {
    enum : int32_t { Plain = 0, Jpeg = 1, X86 = 2 };
};

// Decoding state, kept for the whole run: the type of the current segment and its bytes still due.
extern int32_t segType;
extern int32_t segRemaining;

// Scans at most n bytes of in from its position; type is that of the segment beginning there.
// Returns the type of the segment that follows (0, 1 or 2), or -1 if the file ended; in is left at
// the end of the current segment.
int32_t detectSegment(FILE* in, int64_t n, int32_t type);

// Frames the next n bytes of in into out. Stops early (leaving the block short) if in ends.
void encodeSegments(FILE* in, FILE* out, int64_t n);

// Copies L bytes from in to out.
void copySegment(FILE* in, FILE* out, int64_t length);

// The next byte of the data as it was before framing; every framed byte comes from
// coder.decodeByte().
int decodeSegments(ArithmeticCoder& coder);
