// The sparse model: contexts that skip bytes or keep only some of their bits (byte pairs at gaps,
// far bytes with the last byte, high bits of the last four bytes, a history of byte classes) and
// the match length and order reported by the driver, spread over five ContextMaps.
#include "models/sparse_model.h"

#include "components/context_map.h"

namespace {

// Byte classes: 0 even, 1 odd letters, 2 odd punctuation, 3 odd white space, 4 other odd values.
struct ClassTable {
    uint8_t t[256] = {};
    constexpr ClassTable() {
        for (int x = 0; x < 256; ++x) {
            int k = 0;
            if (x & 1) {
                if ((x >= 0x41 && x <= 0x59) || (x >= 0x61 && x <= 0x79))
                    k = 1;
                else if ((x >= 0x21 && x <= 0x2F) || x == 0x3B || x == 0x3D || x == 0x3F || x == 0x5B ||
                         x == 0x5D || x == 0x5F || x == 0x7B || x == 0x7D)
                    k = 2;
                else if (x == 0x09 || x == 0x0B || x == 0x0D)
                    k = 3;
                else
                    k = 4;
            }
            t[x] = static_cast<uint8_t>(k);
        }
    }
};
constexpr ClassTable kClasses;

}  // namespace

int32_t byteClass(int32_t c) { return kClasses.t[c & 0xFF]; }

SparseModel::SparseModel(CodingState& state)
    : cs(state),
      map_a(state, static_cast<int64_t>(state.memUnit()) * 16, 14),
      map_b(state, static_cast<int64_t>(state.memUnit()) * 16, 16),
      map_c(state, static_cast<int64_t>(state.memUnit()) * 4, 9),
      map_d(state, static_cast<int64_t>(state.memUnit()), 8),
      map_e(state, static_cast<int64_t>(state.memUnit()) * 4, 9) {}

void SparseModel::mix(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder) {
    if (cs.bitPos == 0) {
        const uint32_t L = cs.last4;
        uint32_t c[11];
        for (int i = 1; i <= 10; ++i) c[i] = static_cast<uint32_t>(cs.byteBack(i));
        const uint32_t ml = static_cast<uint32_t>(matchLenLog);

        map_a.set(L & 0x00FF00FFu);
        map_a.set(L & 0xFF0000FFu);
        map_a.set(c[1] | c[5] << 8 | 0x20000u);
        map_a.set(c[1] | c[6] << 8 | 0x40000u);
        map_a.set(c[3] | c[6] << 8 | 0x60000u);
        map_a.set(c[4] | c[8] << 8 | 0x80000u);

        map_c.set(L & 0x00F0F0F0u);
        map_c.set((L & 0xF0F0F0F0u) | 1u);
        map_c.set((L & 0x00F8F8F8u) | 2u);
        map_c.set((L & 0xF8F8F8F8u) | 3u);
        map_c.set((L & 0x00E0E0E0u) | 4u);
        map_c.set((L & 0xE0E0E0E0u) | 5u);
        map_c.set((L & 0x00F0F0FFu) | 6u);
        map_c.set(ml);
        map_c.set(static_cast<uint32_t>(knownOrder));

        map_b.set(L & 0x00FF00FFu);
        map_b.set(L & 0xFF0000FFu);
        map_b.set(L & 0x00FFFF00u);
        map_b.set(L & 0xFF00FF00u);
        map_b.set(c[1] | c[5] << 8);
        map_b.set(c[1] | c[6] << 8);
        map_b.set(c[3] | c[6] << 8);
        map_b.set(c[4] | c[8] << 8);

        for (int i = 1; i <= 8; ++i) {
            map_a.set(c[i] << 8 | c[i + 1]);
            map_b.set(c[i] << 8 | c[i + 2]);
            map_d.set(c[i] << 8 | ml);
        }

        classHistory = (classHistory << 3) | kClasses.t[L & 0xFF];
        const uint32_t h = classHistory;
        map_e.set(h);
        map_e.set(c[1] | h << 8);
        map_e.set(c[3] | c[2] << 8 | h << 16);
        map_e.set((L & 0xF0F0F0F0u) << 8 | h);
    }
    map_a.mix(m);
    map_c.mix(m);
    map_b.mix(m);
    map_e.mix(m);
    map_d.mix(m);
}
