// The distance model: how far back the last zero byte, space and line end lie, each combined with
// the last byte, as the three contexts of one ContextMap.
#include "models/distance_model.h"

namespace {
// min(bytePos - pos, 255) on signed values; the subtraction wraps like the positions do.
inline uint32_t cappedDistance(int32_t bytePos, int32_t pos) {
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(pos));
    return static_cast<uint32_t>(d < 255 ? d : 255);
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
        map.set(cappedDistance(cs.bytePos, lastZeroPos) | c1 << 8);
        map.set(cappedDistance(cs.bytePos, lastSpacePos) | c1 << 8);
        map.set(cappedDistance(cs.bytePos, lastLineEndPos) | (c1 * 256u + 234567u));
    }
    map.mix(m);
}
