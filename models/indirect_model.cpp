// The indirect model: what followed the last byte, and the last byte pair, the previous times they
// occurred, as contexts of one ContextMap; plus two direct maps keyed by the match length and by
// the order the driver reports.
#include "models/indirect_model.h"

#include "components/context_map.h"
#include "components/small_stationary_context_map.h"
#include "core/array.h"


IndirectModel::IndirectModel(CodingState& state)
    : cs(state),
      byteFollowers(state.memory, 256),
      pairFollowers(state.memory, 65536),
      map(state, static_cast<int64_t>(state.memUnit()) * 8, 5),
      byMatchLen(state, 0x20000),
      byOrder(state, 0x20000) {}

void IndirectModel::mix(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder) {
    if (cs.bitPos == 0) {
        const uint32_t c1 = cs.last4 & 0xFF, c2 = (cs.last4 >> 8) & 0xFF, c3 = (cs.last4 >> 16) & 0xFF;
        const uint32_t d = cs.last4 & 0xFFFF;
        byteFollowers[c2] = (byteFollowers[c2] << 8) | c1;
        const uint32_t pair = c3 * 256 + c2;
        pairFollowers[pair] = static_cast<uint16_t>((pairFollowers[pair] << 8) | c1);
        const uint32_t f = byteFollowers[c1];
        const uint32_t g = pairFollowers[d];
        const uint32_t byteCx = c1 | f << 8;
        const uint32_t pairCx = d | g << 16;
        map.set(byteCx & 0xFFFFu);
        map.set(byteCx & 0xFFFFFFu);
        map.set(byteCx);
        map.set(pairCx & 0xFFFFFFu);
        map.set(pairCx);
        byMatchLen.set(static_cast<uint32_t>(matchLenLog));
        byOrder.set(static_cast<uint32_t>(knownOrder));
    }
    map.mix(m);
    byMatchLen.mix(m);
    byOrder.mix(m);
}
