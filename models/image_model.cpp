// The image model: finds uncompressed BMP and little-endian TIFF images by their headers in the
// coded bytes and, while an image is coded, predicts each byte from the bytes of the same colour in
// the neighbouring pixels (left, above, above-left, above-right), assuming 3 bytes per pixel.
//
// Header arithmetic on hostile values wraps modulo 2^32 (models/image_headers.h).
#include "models/image_model.h"

#include "core/context_hash.h"
#include "core/logistic.h"
#include "models/image_headers.h"

namespace {
// Adapter that gives the LittleEndian reader an at() over the coded history, so header fields are
// read in place by absolute position.
struct History {
    const Buf& history;
    FORCE_INLINE int32_t at(uint32_t p) const { return history[p]; }
};
using HistoryBytes = LittleEndian<History>;
}  // namespace

// The final 8 given to imageMap matches the eight cm.set() calls in setContexts(); change both
// together.
ImageModel::ImageModel(CodingState& state)
    : cs(state),
      small1(state, 0x20000),
      small2(state, 0x20000),
      small3(state, 0x20000),
      small4(state, 0x20000),
      small5(state, 0x20000),
      small6(state, 0x40000),
      imageMap(state, static_cast<int64_t>(state.memUnit()) * 4, 8) {}

void ImageModel::checkBmp() {
    const HistoryBytes hb{History{cs.history}};
    // A BMP's file and info headers take 54 bytes, so the test can succeed only just after the
    // last of them. Unsigned subtraction lets the start wrap near the beginning of the data.
    const BmpLayout l = readBmpLayout(hb, static_cast<uint32_t>(cs.bytePos) - 54u);
    if (!l.header) return;
    rowBytes = l.rowBytes;
    const int32_t height = l.height;
    // A header that is not modelled still ends any earlier image here.
    imageEnd = cs.bytePos;
    if (l.modelled()) {
        // With 300-byte rows and a height of 50, the model stays on for 15000 bytes past the
        // header.
        imageEnd = wrapAdd(cs.bytePos, wrapMul(rowBytes, height));
        if (cs.notes) cs.notes->imageFound(ImageNotes::Bmp, rowBytes / 3, height, 0);
    }
}

void ImageModel::tiffSteps() {
    const HistoryBytes hb{History{cs.history}};
    if (cs.last4 == 0x49492A00u) tiffStart = cs.bytePos;
    const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(cs.bytePos) - static_cast<uint32_t>(tiffStart));
    // The four bytes after the signature must be 08 00 00 00, a first directory at offset 8;
    // otherwise the candidate is dropped.
    if (since == 4 && cs.last4 != 0x08000000u) tiffStart = 0;
    // Parsing waits until 200 bytes follow the signature, so that the directory entries are
    // already in the history.
    if (tiffStart == 0 || since != 200) return;

    const TiffLayout t = readTiffLayout(hb, static_cast<uint32_t>(tiffStart), static_cast<uint32_t>(cs.bytePos));
    const int32_t width = t.width, height = t.height, samples = t.samples;
    rowBytes = 0;
    if (t.modelled()) {
        // The end is counted from just after the signature, not from where the pixels start.
        imageEnd = wrapAdd(tiffStart, wrapMul(wrapMul(width, height), samples));
        rowBytes = wrapMul(width, samples);
    }
    if (imageEnd > cs.bytePos) {
        if (cs.notes) cs.notes->imageFound(ImageNotes::Tiff, width, height, samples);
    } else {
        rowBytes = 0;
        tiffStart = 0;
    }
}

void ImageModel::setContexts() {
    const int32_t w = rowBytes;
    const uint32_t channel = static_cast<uint32_t>(cs.bytePos % 3);  // of the absolute position
    const int32_t b1 = cs.byteBack(1), b2 = cs.byteBack(2), b3 = cs.byteBack(3), b6 = cs.byteBack(6);
    // A hostile header can make w any 32-bit value: the offsets wrap like the positions they index.
    const int32_t bw = cs.byteBack(w), bwm3 = cs.byteBack(wrapAdd(w, -3)), bwp3 = cs.byteBack(wrapAdd(w, 3)),
                  b2w = cs.byteBack(wrapMul(2, w));
    const int32_t sum = b3 + bwm3 + bw + bwp3;
    const int32_t sq = b3 * b3 + bwm3 * bwm3 + bw * bw + bwp3 * bwp3;
    const int32_t avg4 = sum >> 2;
    // The inner value is the variance of the four neighbours: 10, 10, 10 and 14 give (496 - 484) /
    // 4 = 3.
    const int32_t logVar = ilog((sq - sum * sum / 4) / 4);
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };

    ContextMap& cm = imageMap;
    cm.set(hash(1, u(b3 >> 2), u(bw >> 2), channel));
    cm.set(hash(2, u(b3 >> 2), u(b1 >> 2), channel));
    cm.set(hash(3, u(b3 >> 2), u(b2 >> 2), channel));
    cm.set(hash(4, u(bw >> 2), u(b1 >> 2), channel));
    cm.set(hash(5, u(bw >> 2), u(b2 >> 2), channel));
    cm.set(hash(6, u((b3 + bw) >> 1), channel));
    cm.set(hash(7, u((b3 + bw) >> 3), u(b1 >> 5), u(b2 >> 5), channel));
    cm.set(hash(8, u(avg4), u(logVar >> 5), channel));

    small1.set(u((b3 + bw) >> 1));
    // Left plus above minus above-left continues a plane: 100, 110 and 90 predict 120, stored
    // halved as 60.
    small2.set(u((b3 + bw - bwp3) >> 1));
    small3.set(u((2 * b3 - b6) >> 1));
    small4.set(u((2 * bw - b2w) >> 1));
    small5.set(u((b3 + bw - bwm3) >> 1));
    // Nine bits: the halved average fills the low seven, and bits 6-7 of logVar land in bits 7-8.
    // Average 200 with logVar 100 gives 100 | 128 = 228.
    small6.set(u((avg4 >> 1) | ((logVar * 2) & 0x180)));
}

int32_t ImageModel::mixStep(MixerInputs& m) {
#ifdef LURVIK_NO_IMAGE_MODEL
    (void)m;
    return 0;
#endif
    if (cs.bitPos == 0) {
        checkBmp();
        tiffSteps();
    }
    if (cs.bytePos > imageEnd) {
        rowBytes = 0;
        return 0;
    }
    // Runs after the header checks, so a row length found at this byte is used at once; the
    // contexts then hold for all eight bits.
    if (cs.bitPos == 0) setContexts();
    small1.mix(m);
    small2.mix(m);
    small3.mix(m);
    small4.mix(m);
    small5.mix(m);
    small6.mix(m);
    imageMap.mix(m);
    return rowBytes;
}
