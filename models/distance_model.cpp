// The distance model: how far back the last zero byte, space and line end lie, each combined with
// the last byte, as the three contexts of one ContextMap.
#include "models/distance_model.h"

namespace {
// min(bytePos - pos, 255) on signed values; the subtraction wraps like the positions do.
inline uint32_t cappedDistance(int32_t bytePos, int32_t pos) {
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(pos));
    return static_cast<uint32_t>(d < 255 ? d : 255);
}

// The contexts of a byte at position pos after the byte c1, with the positions after the last
// zero byte, space and line end.
template <class Set>
FORCE_INLINE void contexts(int32_t pos, uint32_t c1, int32_t zero, int32_t space, int32_t lineEnd, Set set) {
    set(cappedDistance(pos, zero) | c1 << 8);
    set(cappedDistance(pos, space) | c1 << 8);
    set(cappedDistance(pos, lineEnd) | (c1 * 256u + 234567u));
}
}  // namespace

DistanceModel::DistanceModel(CodingState& state)
    : cs(state), map(state, static_cast<int64_t>(state.memUnit()) * 2, 3) {}

void DistanceModel::mix(MixerInputs& m) {
    if (cs.bitPos == 0) {
        const uint32_t c1 = cs.last4 & 0xFF;
        if (c1 == 0x00) lastZeroPos = cs.bytePos;
        if (c1 == 0x20) lastSpacePos = cs.bytePos;
        if (c1 == 0x0A || c1 == 0x0D || c1 == 0xFF) lastLineEndPos = cs.bytePos;
        contexts(cs.bytePos, c1, lastZeroPos, lastSpacePos, lastLineEndPos,
                 [&](uint32_t cx) { map.set(cx); });
    }
    map.mix(m);
    // The next byte's contexts after each byte c it may follow.
    cs.forEachAheadByte([&](uint32_t c) {
        const int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(cs.bytePos) + 1u);
        contexts(pos, c, c == 0x00 ? pos : lastZeroPos, c == 0x20 ? pos : lastSpacePos,
                 c == 0x0A || c == 0x0D || c == 0xFF ? pos : lastLineEndPos, map.prefetcher());
    });
}
