// The indirect model: what followed the last byte, and the last byte pair, the previous times they
// occurred, as contexts of one ContextMap; plus two direct maps keyed by the match length and by
// the order the driver reports.
#include "models/indirect_model.h"

#include <memory>

#include "components/context_map.h"
#include "components/small_stationary_context_map.h"
#include "core/array.h"
#include "core/shared_state.h"

namespace {

struct IndirectState {
    Array<uint32_t, 0> byteFollowers{256};    // last four bytes after each byte, newest low
    Array<uint16_t, 0> pairFollowers{65536};  // last two bytes after each pair (older byte high)
    ContextMap map{static_cast<int64_t>(memUnit()) * 8, 5};
    SmallStationaryContextMap byMatchLen{0x20000};
    SmallStationaryContextMap byOrder{0x20000};
};

}  // namespace

void indirectModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder) {
    static std::unique_ptr<IndirectState> state(new IndirectState);
    IndirectState& s = *state;
    if (bitPos == 0) {
        const uint32_t c1 = last4 & 0xFF, c2 = (last4 >> 8) & 0xFF, c3 = (last4 >> 16) & 0xFF;
        const uint32_t d = last4 & 0xFFFF;
        s.byteFollowers[c2] = (s.byteFollowers[c2] << 8) | c1;
        const uint32_t pair = c3 * 256 + c2;
        s.pairFollowers[pair] = static_cast<uint16_t>((s.pairFollowers[pair] << 8) | c1);
        const uint32_t f = s.byteFollowers[c1];
        const uint32_t g = s.pairFollowers[d];
        const uint32_t byteCx = c1 | f << 8;
        const uint32_t pairCx = d | g << 16;
        s.map.set(byteCx & 0xFFFFu);
        s.map.set(byteCx & 0xFFFFFFu);
        s.map.set(byteCx);
        s.map.set(pairCx & 0xFFFFFFu);
        s.map.set(pairCx);
        s.byMatchLen.set(static_cast<uint32_t>(matchLenLog));
        s.byOrder.set(static_cast<uint32_t>(knownOrder));
    }
    s.map.mix(m);
    s.byMatchLen.mix(m);
    s.byOrder.mix(m);
}
