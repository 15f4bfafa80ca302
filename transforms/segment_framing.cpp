// The framing of a block into segments (type byte, big-endian length, payload) and its decoding,
// byte by byte, for verification and extraction.
#include "transforms/segment_framing.h"

#include "transforms/x86_transform.h"

int32_t segType = 0;
int32_t segRemaining = 0;

void copySegment(FILE* in, FILE* out, int64_t length) {
    for (int64_t i = 0; i < length; ++i) std::putc(std::getc(in), out);
}

void encodeSegments(FILE* in, FILE* out, int64_t n) {
    long begin = std::ftell(in);
    int32_t type = SegmentType::Plain;
    while (n > 0) {
        const int32_t next = detectSegment(in, n, type);
        const long end = std::ftell(in);
        std::fseek(in, begin, SEEK_SET);
        const int64_t length = end - begin;
        if (length > 0) {
            std::putc(type, out);
            for (int shift = 24; shift >= 0; shift -= 8)
                std::putc(static_cast<int>((length >> shift) & 255), out);
            if (type == SegmentType::X86)
                encodeX86(in, out, length, begin);
            else
                copySegment(in, out, length);
        }
        n -= length;
        type = next;
        begin = end;
        // The input ended early: what was read is framed; the block check will reject it.
        if (next < 0) break;
    }
}

int decodeSegments(ArithmeticCoder& coder) {
    while (segRemaining == 0) {
        segType = coder.decodeByte();
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<uint32_t>(coder.decodeByte() & 255);
        segRemaining = static_cast<int32_t>(length);
        if (segRemaining < 0) segRemaining = 1;
    }
    --segRemaining;
    if (segType == SegmentType::X86) return decodeX86Byte(coder);
    return coder.decodeByte();
}
