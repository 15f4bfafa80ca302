// The image model: finds uncompressed BMP and little-endian TIFF images by their headers in the
// coded bytes and, while an image is coded, predicts each byte from the bytes of the same colour in
// the neighbouring pixels (left, above, above-left, above-right), assuming 3 bytes per pixel.
//
// Header arithmetic on hostile values wraps modulo 2^32 (done in unsigned types); the wrapped
// value is what the comparisons see.
#include "models/image_model.h"

#include <cstdio>
#include <memory>

#include "components/context_map.h"
#include "components/small_stationary_context_map.h"
#include "core/context_hash.h"
#include "core/logistic.h"
#include "core/shared_state.h"

namespace {

struct ImageState {
    SmallStationaryContextMap small1{0x20000}, small2{0x20000}, small3{0x20000}, small4{0x20000},
        small5{0x20000};
    SmallStationaryContextMap small6{0x40000};
    ContextMap imageMap{static_cast<int64_t>(memUnit()) * 4, 8};
    int32_t rowBytes = 0;  // bytes per row of the current image, 0 when there is none
    int32_t imageEnd = 0;  // last byte position at which the model is active
    int32_t tiffStart = 0; // position just after a pending little-endian TIFF signature, 0 = none
};

FORCE_INLINE int32_t at(uint32_t p) { return history[p]; }
FORCE_INLINE int32_t le16(uint32_t p) { return at(p) + 256 * at(p + 1); }
FORCE_INLINE int32_t le32(uint32_t p) {
    return static_cast<int32_t>(static_cast<uint32_t>(at(p)) | static_cast<uint32_t>(at(p + 1)) << 8 |
                                static_cast<uint32_t>(at(p + 2)) << 16 | static_cast<uint32_t>(at(p + 3)) << 24);
}
FORCE_INLINE int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
FORCE_INLINE int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void checkBmp(ImageState& s) {
    const uint32_t h = static_cast<uint32_t>(bytePos) - 54u;
    if (at(h) != 'B' || at(h + 1) != 'M' || le32(h + 10) != 54 || le32(h + 14) != 40 || le32(h + 30) != 0) return;
    // The width rounded up to a multiple of 4, times 3 bytes per pixel.
    s.rowBytes = wrapMul(static_cast<int32_t>(static_cast<uint32_t>(wrapAdd(le32(h + 18), 3)) & ~3u), 3);
    const int32_t height = le32(h + 22);
    s.imageEnd = bytePos;
    if (s.rowBytes < 0x30000 && height < 0x10000) {
        s.imageEnd = wrapAdd(bytePos, wrapMul(s.rowBytes, height));
        std::printf("BMP %dx%d ", s.rowBytes / 3, height);
    }
}

void tiffSteps(ImageState& s) {
    if (last4 == 0x49492A00u) s.tiffStart = bytePos;
    const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(s.tiffStart));
    if (since == 4 && last4 != 0x08000000u) s.tiffStart = 0;
    if (s.tiffStart == 0 || since != 200) return;

    const uint32_t start = static_cast<uint32_t>(s.tiffStart);
    int32_t n = le16(start + 4);
    int32_t width = 0, height = 0, compression = 0, samples = 0;
    s.rowBytes = 0;
    uint32_t pos = start + 6;
    // The entry count is decremented before the first entry: at most n - 1 entries are examined.
    while (static_cast<int32_t>(pos) < static_cast<int32_t>(static_cast<uint32_t>(bytePos) - 12u) && --n > 0) {
        const int32_t tag = le16(pos), type = le16(pos + 2), count = le32(pos + 4), value = le32(pos + 8);
        if ((type == 3 || type == 4) && count == 1) {
            if (tag == 256) width = value;
            if (tag == 257) height = value;
            if (tag == 259) compression = value;
            if (tag == 277) samples = value;
        }
        pos += 12;
    }
    if (width > 0 && height > 0 && wrapMul(width, height) > 50 && compression == 1 && (samples == 1 || samples == 3)) {
        s.imageEnd = wrapAdd(s.tiffStart, wrapMul(wrapMul(width, height), samples));
        s.rowBytes = wrapMul(width, samples);
    }
    if (s.imageEnd > bytePos) {
        std::printf("TIFF %dx%dx%d ", width, height, samples);
    } else {
        s.rowBytes = 0;
        s.tiffStart = 0;
    }
}

void setContexts(ImageState& s) {
    const int32_t w = s.rowBytes;
    const uint32_t channel = static_cast<uint32_t>(bytePos % 3);  // of the absolute position
    const int32_t b1 = byteBack(1), b2 = byteBack(2), b3 = byteBack(3), b6 = byteBack(6);
    // A hostile header can make w any 32-bit value: the offsets wrap like the positions they index.
    const int32_t bw = byteBack(w), bwm3 = byteBack(wrapAdd(w, -3)), bwp3 = byteBack(wrapAdd(w, 3)),
                  b2w = byteBack(wrapMul(2, w));
    const int32_t sum = b3 + bwm3 + bw + bwp3;
    const int32_t sq = b3 * b3 + bwm3 * bwm3 + bw * bw + bwp3 * bwp3;
    const int32_t avg4 = sum >> 2;
    const int32_t logVar = ilog((sq - sum * sum / 4) / 4);
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };

    ContextMap& cm = s.imageMap;
    cm.set(hash(1, u(b3 >> 2), u(bw >> 2), channel));
    cm.set(hash(2, u(b3 >> 2), u(b1 >> 2), channel));
    cm.set(hash(3, u(b3 >> 2), u(b2 >> 2), channel));
    cm.set(hash(4, u(bw >> 2), u(b1 >> 2), channel));
    cm.set(hash(5, u(bw >> 2), u(b2 >> 2), channel));
    cm.set(hash(6, u((b3 + bw) >> 1), channel));
    cm.set(hash(7, u((b3 + bw) >> 3), u(b1 >> 5), u(b2 >> 5), channel));
    cm.set(hash(8, u(avg4), u(logVar >> 5), channel));

    s.small1.set(u((b3 + bw) >> 1));
    s.small2.set(u((b3 + bw - bwp3) >> 1));
    s.small3.set(u((2 * b3 - b6) >> 1));
    s.small4.set(u((2 * bw - b2w) >> 1));
    s.small5.set(u((b3 + bw - bwm3) >> 1));
    s.small6.set(u((avg4 >> 1) | ((logVar * 2) & 0x180)));
}

}  // namespace

int32_t imageModel(Mixer& m) {
#ifdef LURVIK_NO_IMAGE_MODEL
    (void)m;
    return 0;
#endif
    static std::unique_ptr<ImageState> state(new ImageState);
    ImageState& s = *state;
    if (bitPos == 0) {
        checkBmp(s);
        tiffSteps(s);
    }
    if (bytePos > s.imageEnd) {
        s.rowBytes = 0;
        return 0;
    }
    if (bitPos == 0) setContexts(s);
    s.small1.mix(m);
    s.small2.mix(m);
    s.small3.mix(m);
    s.small4.mix(m);
    s.small5.mix(m);
    s.small6.mix(m);
    s.imageMap.mix(m);
    return s.rowBytes;
}
