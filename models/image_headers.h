// The image model's reading of BMP and TIFF headers, over any source of bytes: the coded history (the
// model itself) or the first bytes of a file (the program's choice of threads, which must take
// for an image exactly what the model takes).
//
// Header arithmetic on hostile values wraps modulo 2^32 (done in unsigned types); the wrapped
// value is what the comparisons see.
#pragma once
#include <cstdint>

#include "core/platform.h"

FORCE_INLINE int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
FORCE_INLINE int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Little-endian values at positions of a source whose at(p) gives the byte at position p.
template <class Source>
struct LittleEndian {
    Source source;  // small: a view of the bytes
    FORCE_INLINE int32_t at(uint32_t p) const { return source.at(p); }
    FORCE_INLINE int32_t le16(uint32_t p) const { return at(p) + 256 * at(p + 1); }
    FORCE_INLINE int32_t le32(uint32_t p) const {
        return static_cast<int32_t>(static_cast<uint32_t>(at(p)) | static_cast<uint32_t>(at(p + 1)) << 8 |
                                    static_cast<uint32_t>(at(p + 2)) << 16 | static_cast<uint32_t>(at(p + 3)) << 24);
    }
};

// A BMP header the image model takes: "BM", the pixels at 54, a 40-byte info header and no
// compression, read at h (the position of the "B"). rowBytes is the width rounded up to a
// multiple of 4, times 3 bytes per pixel; the pixels are modelled when rowBytes < 0x30000 and
// height < 0x10000 (compared as signed values).
struct BmpLayout {
    bool header = false;
    int32_t rowBytes = 0, height = 0;
    bool modelled() const { return header && rowBytes < 0x30000 && height < 0x10000; }
};
template <class Source>
BmpLayout readBmpLayout(const LittleEndian<Source>& b, uint32_t h) {
    BmpLayout l;
    if (b.at(h) != 'B' || b.at(h + 1) != 'M' || b.le32(h + 10) != 54 || b.le32(h + 14) != 40 || b.le32(h + 30) != 0)
        return l;
    l.header = true;
    l.rowBytes = wrapMul(static_cast<int32_t>(static_cast<uint32_t>(wrapAdd(b.le32(h + 18), 3)) & ~3u), 3);
    l.height = b.le32(h + 22);
    return l;
}

// What the first IFD of a little-endian TIFF says of its pixels, read when the 200 bytes after
// "II*\0" have passed; only uncompressed grey or RGB pixels (one or three samples) of more than
// 50 pixels are modelled.
struct TiffLayout {
    int32_t width = 0, height = 0, compression = 0, samples = 0;
    bool modelled() const {
        return width > 0 && height > 0 && wrapMul(width, height) > 50 && compression == 1 && (samples == 1 || samples == 3);
    }
};

// start: the position just after "II*\0" (the IFD, at 8, has its entry count at start + 4); end:
// the position reached, start + 200. Entries are read from start + 6 while they end before end,
// 12 bytes each; the entry count is decremented before the first entry, so at most count - 1 are
// examined. Only entries of type 3 or 4 with a count of 1 are read.
template <class Source>
TiffLayout readTiffLayout(const LittleEndian<Source>& b, uint32_t start, uint32_t end) {
    TiffLayout t;
    int32_t n = b.le16(start + 4);
    uint32_t pos = start + 6;
    while (static_cast<int32_t>(pos) < static_cast<int32_t>(end - 12u) && --n > 0) {
        const int32_t tag = b.le16(pos), type = b.le16(pos + 2), count = b.le32(pos + 4), value = b.le32(pos + 8);
        if ((type == 3 || type == 4) && count == 1) {
            if (tag == 256) t.width = value;
            if (tag == 257) t.height = value;
            if (tag == 259) t.compression = value;
            if (tag == 277) t.samples = value;
        }
        pos += 12;
    }
    return t;
}
