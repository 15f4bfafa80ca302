// The recurrence model: how long ago the last byte and the last byte pair occurred before, kept
// with order-1 and order-2 contexts in four small ContextMaps whose sizes do not grow with the level.
#include "models/recurrence_model.h"

#include <memory>

#include "components/context_map.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/shared_state.h"

namespace {

struct RecurrenceState {
    ContextMap r1{0x8000, 2};
    ContextMap r2{0x4000, 4};
    ContextMap r3{0x10000, 3};
    ContextMap r4{0x8000, 3};
    Array<int32_t, 0> byteLastPos{256};    // bytePos just after the last occurrence of each byte
    Array<int32_t, 0> pairLastPos{65536};  // the same for each pair, older byte in the high 8 bits
};

}  // namespace

int32_t pairDistanceBucket(uint32_t d) {
    if (d >= 0x1000000u) return ilog(static_cast<int32_t>((d >> 16) & 0xFFFF)) + 256;
    if (d >= 0x10000u) return ilog(static_cast<int32_t>((d >> 8) & 0xFFFF)) + 128;
    return ilog(static_cast<int32_t>(d));
}

void recurrenceModel(Mixer& m) {
    static std::unique_ptr<RecurrenceState> state(new RecurrenceState);
    RecurrenceState& s = *state;
    if (bitPos == 0) {
        const uint32_t pos = static_cast<uint32_t>(bytePos);
        const uint32_t c1 = last4 & 0xFF, c2 = (last4 >> 8) & 0xFF;
        const uint32_t d = last4 & 0xFFFF;

        const int32_t byteDist = static_cast<int32_t>(pos - static_cast<uint32_t>(s.byteLastPos[c1]));
        const uint32_t q = static_cast<uint32_t>(byteDist < 255 ? byteDist : 255) >> 2;

        const int32_t g = pairDistanceBucket(pos - static_cast<uint32_t>(s.pairLastPos[d]));

        s.r1.set(q | c1 << 8);
        s.r1.set((static_cast<uint32_t>(g) >> 2) | d << 9);
        s.r2.set(d);
        s.r2.set(c2 << 14);
        s.r2.set(c1);
        s.r2.set((pos & 1) | 0x2000u);
        s.r3.set(d * 2);
        s.r3.set(c2 * 4);
        s.r3.set(c1 * 8);
        s.r4.set(d * 16);
        s.r4.set(c2 * 32);
        s.r4.set(c1 * 64);

        s.byteLastPos[c1] = bytePos;
        s.pairLastPos[d] = bytePos;
    }
    s.r1.mix(m);
    s.r2.mix(m);
    s.r3.mix(m);
    s.r4.mix(m);
}
