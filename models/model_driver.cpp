// The model driver: follows the segment framing in the coded bytes, calls every model in its fixed
// order, runs the order-n contexts and long run contexts, and selects the main Mixer's weight sets.
//
// Three paths: while the JPEG model decodes scan data, or the image model covers an image, the bit
// goes to that model and the driver selects a few weight sets of its own; otherwise (the normal
// path) the order-n contexts and, at levels 4..9, the other models run. The order of the models and
// of their inputs is part of the format.
#include "models/model_driver.h"

#include <memory>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/run_context_map.h"
#include "core/logistic.h"
#include "core/shared_state.h"
#include "models/distance_model.h"
#include "models/image_model.h"
#include "models/indirect_model.h"
#include "models/jpeg_model.h"
#include "models/match_model.h"
#include "models/periodic_bit_model.h"
#include "models/recurrence_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "models/x86_model.h"

namespace {

struct DriverState {
    ContextMap orderMap{static_cast<int64_t>(memUnit()) * 32, 9};
    RunContextMap runMap1{memUnit()};
    RunContextMap runMap2{memUnit()};
    RunContextMap runMap3{memUnit()};
    Mixer mainMixer{800, 3088, 7, 128};
    uint32_t orderHash[15] = {};
    int32_t currentSegmentType = 0;
    int32_t segmentBytesLeft = 0;  // payload bytes left; 0 at a type byte, -1..-4 at the length bytes
    int32_t pixelPhase = 0;        // 0..23
};

constexpr int32_t kX86 = 2;

}  // namespace

int32_t modelDriver() {
    static std::unique_ptr<DriverState> state(new DriverState);
    DriverState& s = *state;
    Mixer& m = s.mainMixer;
    const int32_t c0 = partialByte;
    const int32_t c1 = byteBack(1), c2 = byteBack(2), c3 = byteBack(3);

    if (bitPos == 0) {
        --s.segmentBytesLeft;
        if (s.segmentBytesLeft == -1) s.currentSegmentType = c1;
        if (s.segmentBytesLeft == -5) {
            s.segmentBytesLeft = static_cast<int32_t>(last4);
            if (s.currentSegmentType == kX86) s.segmentBytesLeft += 8;
        }
    }

    m.train();
    m.add(256);
    const int32_t jpeg = jpegModel(m);
    const int32_t matchLen = matchModel(m);
    const int32_t matchLenLog = ilog(matchLen & 0xFFFF);
    const int32_t rowBytes = imageModel(m);

    if (jpeg != 0) {
        m.selectWeightSet(1, 8);
        m.selectWeightSet(c0, 256);
        m.selectWeightSet(c1, 256);
        return m.predict();
    }
    if (rowBytes > 0) {
        if (++s.pixelPhase >= 24) s.pixelPhase = 0;
        m.selectWeightSet(2, 8);
        m.selectWeightSet(s.pixelPhase, 24);
        m.selectWeightSet((byteBack(rowBytes) + c3) >> 4, 32);
        m.selectWeightSet(c0, 256);
        return m.predict();
    }

    if (bitPos == 0) {
        uint32_t* h = s.orderHash;
        for (int i = 14; i >= 1; --i) h[i] = h[i - 1] * 257u + static_cast<uint32_t>(c1) + 1u;
        for (int i = 0; i <= 6; ++i) s.orderMap.set(h[i]);
        s.runMap1.set(h[7]);
        s.orderMap.set(h[8]);
        s.runMap2.set(h[10]);
        s.runMap3.set(h[12]);
        s.orderMap.set(h[14]);
    }
    const int32_t knownOrder = s.orderMap.mix(m);
    s.runMap1.mix(m);
    s.runMap2.mix(m);
    s.runMap3.mix(m);
    if (level >= 4) {
        sparseModel(m, matchLenLog, knownOrder);
        distanceModel(m);
        periodicBitModel(m);
        recurrenceModel(m);
        wordModel(m);
        indirectModel(m, matchLenLog, knownOrder);
        if (s.currentSegmentType == kX86) x86Model(m);
    }

    const int32_t ko = knownOrder - 2 > 0 ? knownOrder - 2 : 0;
    m.selectWeightSet(c1 + 8, 264);
    m.selectWeightSet(c0, 256);
    m.selectWeightSet(ko + 8 * ((last4 >> 5) & 7) + 64 * (c2 == c1) + 128 * (s.currentSegmentType == kX86), 256);
    m.selectWeightSet(c2, 256);
    m.selectWeightSet(c3, 256);
    m.selectWeightSet(matchLenLog, 256);
    int32_t d;
    if (bitPos == 0) {
        d = (c1 & 0xF0) + 4 * (c2 >> 6) + 2 * static_cast<int32_t>(last4 >> 31) + (c3 >> 7);
    } else {
        int32_t v = c0 << (8 - bitPos);
        if (bitPos == 1) v += c3 >> 1;
        d = 256 * (bitPos < 5 ? bitPos : 5) + (c1 >> 5) + 8 * (c2 >> 5) + (v & 0xC0);
    }
    m.selectWeightSet(d, 1536);
    return m.predict();
}
