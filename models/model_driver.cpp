// The model driver: follows the segment framing in the coded bytes, calls every model in its fixed
// order, runs the order-n contexts and long run contexts, and selects the main Mixer's weight sets.
//
// Three paths: while the JPEG model decodes scan data, or the image model covers an image, the bit
// goes to that model and the driver selects a few weight sets of its own; otherwise (the normal
// path) the order-n contexts and, at levels 4..9, the other models run. The order of the models and
// of their inputs is part of the format.
#include "models/model_driver.h"

namespace {
constexpr int32_t kX86 = 2;

// Adds with wrap-around: a damaged stream can give any 32-bit segment length.
FORCE_INLINE int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

ModelDriver::ModelDriver(CodingState& state)
    : cs(state),
      orderMap(state, static_cast<int64_t>(state.memUnit()) * 32, 9),
      runMap1(state, state.memUnit()),
      runMap2(state, state.memUnit()),
      runMap3(state, state.memUnit()),
      jpeg(state),
      match(state),
      image(state) {}

ModelDriver::~ModelDriver() = default;

void ModelDriver::fill(MixerInputs& m) {
    const int32_t c0 = cs.partialByte;
    const int32_t c1 = cs.byteBack(1), c2 = cs.byteBack(2), c3 = cs.byteBack(3);

    if (cs.bitPos == 0) {
        segmentBytesLeft = wrapAdd(segmentBytesLeft, -1);
        if (segmentBytesLeft == -1) currentSegmentType = c1;
        if (segmentBytesLeft == -5) {
            segmentBytesLeft = static_cast<int32_t>(cs.last4);
            if (currentSegmentType == kX86) segmentBytesLeft = wrapAdd(segmentBytesLeft, 8);
        }
    }

    m.add(256);
    const int32_t jpegActive = jpeg.mix(m);
    const int32_t matchLen = match.mix(m);
    const int32_t matchLenLog = ilog(matchLen & 0xFFFF);
    const int32_t rowBytes = image.mix(m);

    if (jpegActive != 0) {
        m.selectWeightSet(1, 8);
        m.selectWeightSet(c0, 256);
        m.selectWeightSet(c1, 256);
        return;
    }
    if (rowBytes > 0) {
        if (++pixelPhase >= 24) pixelPhase = 0;
        m.selectWeightSet(2, 8);
        m.selectWeightSet(pixelPhase, 24);
        m.selectWeightSet((cs.byteBack(rowBytes) + c3) >> 4, 32);
        m.selectWeightSet(c0, 256);
        return;
    }

    if (cs.bitPos == 0) {
        uint32_t* h = orderHash;
        for (int i = 14; i >= 1; --i) h[i] = h[i - 1] * 257u + static_cast<uint32_t>(c1) + 1u;
        for (int i = 0; i <= 6; ++i) orderMap.set(h[i]);
        runMap1.set(h[7]);
        orderMap.set(h[8]);
        runMap2.set(h[10]);
        runMap3.set(h[12]);
        orderMap.set(h[14]);
    }
    const int32_t knownOrder = orderMap.mix(m);
    runMap1.mix(m);
    runMap2.mix(m);
    runMap3.mix(m);
    if (cs.level >= 4) {
        if (!high) high.reset(new HighLevelModels(cs));
        high->sparse.mix(m, matchLenLog, knownOrder);
        high->distance.mix(m);
        high->periodic.mix(m);
        high->recurrence.mix(m);
        high->word.mix(m);
        high->indirect.mix(m, matchLenLog, knownOrder);
        if (currentSegmentType == kX86) {
            if (!x86) x86.reset(new X86Model(cs));
            x86->mix(m);
        }
    }

    const int32_t ko = knownOrder - 2 > 0 ? knownOrder - 2 : 0;
    m.selectWeightSet(c1 + 8, 264);
    m.selectWeightSet(c0, 256);
    m.selectWeightSet(ko + 8 * ((cs.last4 >> 5) & 7) + 64 * (c2 == c1) + 128 * (currentSegmentType == kX86), 256);
    m.selectWeightSet(c2, 256);
    m.selectWeightSet(c3, 256);
    m.selectWeightSet(matchLenLog, 256);
    int32_t d;
    if (cs.bitPos == 0) {
        d = (c1 & 0xF0) + 4 * (c2 >> 6) + 2 * static_cast<int32_t>(cs.last4 >> 31) + (c3 >> 7);
    } else {
        int32_t v = c0 << (8 - cs.bitPos);
        if (cs.bitPos == 1) v += c3 >> 1;
        d = 256 * (cs.bitPos < 5 ? cs.bitPos : 5) + (c1 >> 5) + 8 * (c2 >> 5) + (v & 0xC0);
    }
    m.selectWeightSet(d, 1536);
    return;
}
