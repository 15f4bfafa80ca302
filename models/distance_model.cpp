// The distance model: how far back the last zero byte, space and line end lie, each combined with
// the last byte, as the three contexts of one ContextMap.
#include "models/distance_model.h"

#include <memory>

#include "components/context_map.h"
#include "core/shared_state.h"

namespace {

struct DistanceState {
    ContextMap map{static_cast<int64_t>(memUnit()) * 2, 3};
    int32_t lastZeroPos = 0;  // bytePos at the boundary after the last 00 byte
    int32_t lastSpacePos = 0;
    int32_t lastLineEndPos = 0;  // after 0A, 0D or FF
};

// min(bytePos - pos, 255) on signed values; the subtraction wraps like the positions do.
inline uint32_t cappedDistance(int32_t pos) {
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(pos));
    return static_cast<uint32_t>(d < 255 ? d : 255);
}

}  // namespace

void distanceModel(Mixer& m) {
    static std::unique_ptr<DistanceState> state(new DistanceState);
    DistanceState& s = *state;
    if (bitPos == 0) {
        const uint32_t c1 = last4 & 0xFF;
        if (c1 == 0x00) s.lastZeroPos = bytePos;
        if (c1 == 0x20) s.lastSpacePos = bytePos;
        if (c1 == 0x0A || c1 == 0x0D || c1 == 0xFF) s.lastLineEndPos = bytePos;
        s.map.set(cappedDistance(s.lastZeroPos) | c1 << 8);
        s.map.set(cappedDistance(s.lastSpacePos) | c1 << 8);
        s.map.set(cappedDistance(s.lastLineEndPos) | (c1 * 256u + 234567u));
    }
    s.map.mix(m);
}
