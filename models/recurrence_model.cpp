// The recurrence model: how long ago the last byte and the last byte pair occurred before, kept
// with order-1 and order-2 contexts in four small ContextMaps whose sizes do not grow with the level.
#include "models/recurrence_model.h"

#include "core/logistic.h"

int32_t pairDistanceBucket(uint32_t d) {
    if (d >= 0x1000000u) return ilog(static_cast<int32_t>((d >> 16) & 0xFFFF)) + 256;
    if (d >= 0x10000u) return ilog(static_cast<int32_t>((d >> 8) & 0xFFFF)) + 128;
    return ilog(static_cast<int32_t>(d));
}

RecurrenceModel::RecurrenceModel(CodingState& state)
    : cs(state),
      r1(state, 0x8000, 2),
      r2(state, 0x4000, 4),
      r3(state, 0x10000, 3),
      r4(state, 0x8000, 3),
      byteLastPos(state.memory, 256),
      pairLastPos(state.memory, 65536) {}

void RecurrenceModel::mix(MixerInputs& m) {
    if (cs.bitPos == 0) {
        const uint32_t pos = static_cast<uint32_t>(cs.bytePos);
        const uint32_t c1 = cs.last4 & 0xFF, c2 = (cs.last4 >> 8) & 0xFF;
        const uint32_t d = cs.last4 & 0xFFFF;

        const int32_t byteDist = static_cast<int32_t>(pos - static_cast<uint32_t>(byteLastPos[c1]));
        const uint32_t q = static_cast<uint32_t>(byteDist < 255 ? byteDist : 255) >> 2;

        const int32_t g = pairDistanceBucket(pos - static_cast<uint32_t>(pairLastPos[d]));

        r1.set(q | c1 << 8);
        r1.set((static_cast<uint32_t>(g) >> 2) | d << 9);
        r2.set(d);
        r2.set(c2 << 14);
        r2.set(c1);
        r2.set((pos & 1) | 0x2000u);
        r3.set(d * 2);
        r3.set(c2 * 4);
        r3.set(c1 * 8);
        r4.set(d * 16);
        r4.set(c2 * 32);
        r4.set(c1 * 64);

        byteLastPos[c1] = cs.bytePos;
        pairLastPos[d] = cs.bytePos;
    }
    r1.mix(m);
    r2.mix(m);
    r3.mix(m);
    r4.mix(m);
}
