// The sparse model: contexts that skip bytes or keep only some of their bits (byte pairs at gaps,
// far bytes with the last byte, high bits of the last four bytes, a history of byte classes) and
// the match length and order reported by the driver, spread over five ContextMaps.
#include "models/sparse_model.h"

#include <memory>

#include "components/context_map.h"
#include "core/shared_state.h"

namespace {

struct SparseState {
    ContextMap a{static_cast<int64_t>(memUnit()) * 16, 14};
    ContextMap b{static_cast<int64_t>(memUnit()) * 16, 16};
    ContextMap c{static_cast<int64_t>(memUnit()) * 4, 9};
    ContextMap d{static_cast<int64_t>(memUnit()), 8};
    ContextMap e{static_cast<int64_t>(memUnit()) * 4, 9};  // only 4 contexts are set per byte
    uint32_t classHistory = 0;                             // 3 bits per byte, the newest in the low bits
};

// Byte classes: 0 even, 1 odd letters, 2 odd punctuation, 3 odd white space, 4 other odd values.
struct ClassTable {
    uint8_t t[256];
    ClassTable() {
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
const ClassTable kClasses;

}  // namespace

int32_t byteClass(int32_t c) { return kClasses.t[c & 0xFF]; }

void sparseModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder) {
    static std::unique_ptr<SparseState> state(new SparseState);
    SparseState& s = *state;
    if (bitPos == 0) {
        const uint32_t L = last4;
        uint32_t c[11];
        for (int i = 1; i <= 10; ++i) c[i] = static_cast<uint32_t>(byteBack(i));
        const uint32_t ml = static_cast<uint32_t>(matchLenLog);

        s.a.set(L & 0x00FF00FFu);
        s.a.set(L & 0xFF0000FFu);
        s.a.set(c[1] | c[5] << 8 | 0x20000u);
        s.a.set(c[1] | c[6] << 8 | 0x40000u);
        s.a.set(c[3] | c[6] << 8 | 0x60000u);
        s.a.set(c[4] | c[8] << 8 | 0x80000u);

        s.c.set(L & 0x00F0F0F0u);
        s.c.set((L & 0xF0F0F0F0u) | 1u);
        s.c.set((L & 0x00F8F8F8u) | 2u);
        s.c.set((L & 0xF8F8F8F8u) | 3u);
        s.c.set((L & 0x00E0E0E0u) | 4u);
        s.c.set((L & 0xE0E0E0E0u) | 5u);
        s.c.set((L & 0x00F0F0FFu) | 6u);
        s.c.set(ml);
        s.c.set(static_cast<uint32_t>(knownOrder));

        s.b.set(L & 0x00FF00FFu);
        s.b.set(L & 0xFF0000FFu);
        s.b.set(L & 0x00FFFF00u);
        s.b.set(L & 0xFF00FF00u);
        s.b.set(c[1] | c[5] << 8);
        s.b.set(c[1] | c[6] << 8);
        s.b.set(c[3] | c[6] << 8);
        s.b.set(c[4] | c[8] << 8);

        for (int i = 1; i <= 8; ++i) {
            s.a.set(c[i] << 8 | c[i + 1]);
            s.b.set(c[i] << 8 | c[i + 2]);
            s.d.set(c[i] << 8 | ml);
        }

        s.classHistory = (s.classHistory << 3) | kClasses.t[L & 0xFF];
        const uint32_t h = s.classHistory;
        s.e.set(h);
        s.e.set(c[1] | h << 8);
        s.e.set(c[3] | c[2] << 8 | h << 16);
        s.e.set((L & 0xF0F0F0F0u) << 8 | h);
    }
    s.a.mix(m);
    s.c.mix(m);
    s.b.mix(m);
    s.e.mix(m);
    s.d.mix(m);
}
