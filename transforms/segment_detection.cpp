// detectSegment: finds where the current segment ends by watching for a baseline JPEG's marker
// sequence and for runs of CALL/JMP displacements that lead to common targets.
#include <cstdint>

#include "core/array.h"
#include "transforms/segment_framing.h"

int32_t detectSegment(SourceReader& in, int64_t n, int32_t type, MemoryStats* stats) {
    const int64_t start = in.tell();
    uint32_t w0 = 0, w1 = 0;  // the last 4 bytes, and the 4 before them; newest in the low byte
    int32_t soi = 0, sof = 0, sos = 0;
    Array<int32_t, 0> lastByTarget(stats, 256), lastByDisplacement(stats, 256);
    int32_t hits = 0, firstTarget = 0, lastHit = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int c = in.get();
        if (c < 0) return -1;
        w1 = (w1 << 8) | (w0 >> 24);
        w0 = (w0 << 8) | static_cast<uint32_t>(c);

        // JPEG: start of image and an application marker, a baseline frame, then a scan.
        if (i >= 3 && (w0 & 0xFFFFFFF0u) == 0xFFD8FFE0u) soi = i;
        if (soi != 0 && i - soi < 0x10000 && (w1 & 0xFF) == 0xFF && (w0 & 0xFF0000FFu) == 0xC0000008u)
            sof = i;
        if (soi != 0 && sof != 0 && soi < sof && i - soi < 0x10000 && i - sof < 0x1000 &&
            (w0 & 0xFFFF) == 0xFFDA) {
            sos = i;
            if (type != SegmentType::Jpeg) {
                in.seek(start + soi - 3);
                return SegmentType::Jpeg;
            }
        }
        // JPEG end: the first marker after the scan that is neither a stuffed zero nor a restart.
        if (type == SegmentType::Jpeg && sos != 0 && i > sos && (w0 & 0xFF00) == 0xFF00 && (w0 & 0xFF) != 0 &&
            (w0 & 0xF8) != 0xD0)
            return SegmentType::Plain;

        // x86: byte i-4 is E8/E9 and byte i (the displacement's top byte) is 00 or FF.
        if ((w1 & 0xFE) == 0xE8 && ((w0 + 1) & 0xFE) == 0) {
            const int32_t r = static_cast<int32_t>(w0 >> 24);
            const int32_t a = (i + r) & 0xFF;
            const int32_t sinceTarget = i - lastByTarget[a];
            if (sinceTarget < i - lastByDisplacement[r] && sinceTarget < 4096 && lastByTarget[a] > 5) {
                lastHit = i;
                ++hits;
                if (firstTarget == 0 || lastByTarget[a] < firstTarget) firstTarget = lastByTarget[a];
            } else {
                hits = 0;
            }
            if (type != SegmentType::X86 && hits >= 4 && firstTarget > 5) {
                in.seek(start + firstTarget - 5);
                return SegmentType::X86;
            }
            lastByTarget[a] = i;
            lastByDisplacement[r] = i;
        }
        if (type == SegmentType::X86 && i - lastHit > 4096) {
            in.seek(start + lastHit);
            return SegmentType::Plain;
        }
    }
    return type;
}
