// The x86 code model: for each of twelve distances it supposes the opcode of the current
// instruction stood that far back, and builds a context from that opcode, the prefix bytes before
// it, the ModRM-like byte after it and, for longer distances, the last byte.
#include "models/x86_model.h"

#include "components/context_map.h"

namespace {

// 1 for a 0F prefix, 2 for 66, 3 for 67, else 0.
inline uint32_t prefixFlag(uint32_t x) { return x == 0x0F ? 1u : x == 0x66 ? 2u : x == 0x67 ? 3u : 0u; }

}  // namespace

uint32_t opcodeContext(const CodingState& cs, int32_t i, uint32_t b) {
    const uint32_t p = static_cast<uint32_t>(cs.byteBack(i + 2));
    const uint32_t q = static_cast<uint32_t>(cs.byteBack(i + 3));
    const uint32_t f = prefixFlag(p) + 4 * prefixFlag(q);
    const uint32_t op = static_cast<uint32_t>(cs.byteBack(i + 1));
    const uint32_t mod = i == 0 ? 0u : static_cast<uint32_t>(cs.byteBack(i)) & 0xC7u;
    return f | op << 4 | mod << 12 | b << 20;
}

X86Model::X86Model(CodingState& state) : cs(state), map(state, static_cast<int64_t>(state.memUnit()) * 2, 12) {}

void X86Model::mix(MixerInputs& m) {
    if (cs.bitPos == 0) {
        const uint32_t c1 = static_cast<uint32_t>(cs.byteBack(1));
        for (int32_t i = 0; i < 12; ++i) map.set(opcodeContext(cs, i, i > 4 ? c1 : 0u));
    }
    map.mix(m);
}
