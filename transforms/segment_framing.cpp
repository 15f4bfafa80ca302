// The framing of a block into segments: type byte, big-endian length, payload.
#include "transforms/segment_framing.h"

void copySegment(SourceReader& in, ScratchFile& out, int64_t length) {
    for (int64_t i = 0; i < length; ++i) out.put(in.get());
}

void encodeSegments(SourceReader& in, ScratchFile& out, int64_t n, MemoryStats* stats) {
    int64_t begin = in.tell();
    int32_t type = SegmentType::Plain;
    while (n > 0) {
        const int32_t next = detectSegment(in, n, type, stats);
        const int64_t end = in.tell();
        in.seek(begin);
        const int64_t length = end - begin;
        if (length > 0) {
            out.put(type);
            for (int shift = 24; shift >= 0; shift -= 8) out.put(static_cast<int>((length >> shift) & 255));
            if (type == SegmentType::X86)
                encodeX86(in, out, length, begin, stats);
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
