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

namespace {
// The map's contexts after the byte c1 and the pair d (c2 c1), from f, the bytes that followed c1
// before, and g, those that followed the pair.
template <class Set>
FORCE_INLINE void contexts(uint32_t c1, uint32_t d, uint32_t f, uint32_t g, Set set) {
    const uint32_t byteCx = c1 | f << 8;
    const uint32_t pairCx = d | g << 16;
    set(byteCx & 0xFFFFu);
    set(byteCx & 0xFFFFFFu);
    set(byteCx);
    set(pairCx & 0xFFFFFFu);
    set(pairCx);
}
}  // namespace

void IndirectModel::mix(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder) {
    if (cs.bitPos == 0) {
        const uint32_t c1 = cs.last4 & 0xFF, c2 = (cs.last4 >> 8) & 0xFF, c3 = (cs.last4 >> 16) & 0xFF;
        const uint32_t d = cs.last4 & 0xFFFF;
        byteFollowers[c2] = (byteFollowers[c2] << 8) | c1;
        const uint32_t pair = c3 * 256 + c2;
        pairFollowers[pair] = static_cast<uint16_t>((pairFollowers[pair] << 8) | c1);
        contexts(c1, d, byteFollowers[c1], pairFollowers[d], [&](uint32_t cx) { map.set(cx); });
        byMatchLen.set(static_cast<uint32_t>(matchLenLog));
        byOrder.set(static_cast<uint32_t>(knownOrder));
    }
    map.mix(m);
    byMatchLen.mix(m);
    byOrder.mix(m);
    // The next byte's contexts after each byte c it may follow, with the followers as the next
    // byte's first bit leaves them: c after the last byte, and after the last pair.
    cs.forEachAheadByte([&](uint32_t c) {
        const uint32_t c1 = cs.last4 & 0xFF;
        const uint32_t d = (cs.last4 << 8 | c) & 0xFFFF, pair = cs.last4 & 0xFFFF;
        const uint32_t f = c == c1 ? byteFollowers[c1] << 8 | c : byteFollowers[c];
        const uint32_t g = d == pair ? static_cast<uint16_t>(pairFollowers[pair] << 8 | c) : pairFollowers[d];
        contexts(c, d, f, g, map.prefetcher());
    });
}
