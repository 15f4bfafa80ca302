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
                // Only odd values get here, so the ranges can stop at Y (0x59) and y (0x79): Z and
                // z are even and stay in class 0.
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

// The mask keeps the index inside the table for any c: -1 reads entry 255, which is class 4.
int32_t byteClass(int32_t c) { return kClasses.t[c & 0xFF]; }

SparseModel::SparseModel(CodingState& state, int32_t maps) : cs(state) {
    const int64_t unit = static_cast<int64_t>(state.memUnit());
    // The last argument matches the contexts set per byte: 14 is six calls in mixA plus its loop
    // of eight, and 16 is 8 + 8 in mixB. A context added there needs its count raised here.
    if (maps & kA) map_a.reset(new ContextMap(state, unit * 16, 14));
    if (maps & kB) map_b.reset(new ContextMap(state, unit * 16, 16));
    if (maps & kC) map_c.reset(new ContextMap(state, unit * 4, 9));
    if (maps & kD) map_d.reset(new ContextMap(state, unit, 8));
    if (maps & kE) map_e.reset(new ContextMap(state, unit * 4, 9));
}

SparseModel::Recent SparseModel::recent() const {
    Recent r;
    r.last4 = cs.last4;
    r.bytes[0] = 0;
    // Ten back is the farthest byte used, as mixB pairs c[8] with c[10]. Entry 0 is a filler that
    // lets the index be the distance.
    for (int i = 1; i <= 10; ++i) r.bytes[i] = static_cast<uint32_t>(cs.byteBack(i));
    return r;
}

namespace {
// The contexts of maps a and b from the recent bytes, in the order they are set.
template <class Set>
FORCE_INLINE void contextsA(uint32_t L, const uint32_t* c, Set set) {
    set(L & 0x00FF00FFu);
    set(L & 0xFF0000FFu);
    set(c[1] | c[5] << 8 | 0x20000u);
    set(c[1] | c[6] << 8 | 0x40000u);
    set(c[3] | c[6] << 8 | 0x60000u);
    set(c[4] | c[8] << 8 | 0x80000u);
    for (int i = 1; i <= 8; ++i) set(c[i] << 8 | c[i + 1]);
}
template <class Set>
FORCE_INLINE void contextsB(uint32_t L, const uint32_t* c, Set set) {
    set(L & 0x00FF00FFu);
    set(L & 0xFF0000FFu);
    set(L & 0x00FFFF00u);
    set(L & 0xFF00FF00u);
    set(c[1] | c[5] << 8);
    set(c[1] | c[6] << 8);
    set(c[3] | c[6] << 8);
    set(c[4] | c[8] << 8);
    for (int i = 1; i <= 8; ++i) set(c[i] << 8 | c[i + 2]);
}
// The contexts of map c that the last four bytes L make, and those of map e, with the class
// history h.
template <class Set>
FORCE_INLINE void contextsC(uint32_t L, Set set) {
    set(L & 0x00F0F0F0u);
    set((L & 0xF0F0F0F0u) | 1u);
    set((L & 0x00F8F8F8u) | 2u);
    set((L & 0xF8F8F8F8u) | 3u);
    set((L & 0x00E0E0E0u) | 4u);
    set((L & 0xE0E0E0E0u) | 5u);
    set((L & 0x00F0F0FFu) | 6u);
}
template <class Set>
FORCE_INLINE void contextsE(uint32_t L, uint32_t h, Set set) {
    const uint32_t c1 = L & 0xFF, c2 = (L >> 8) & 0xFF, c3 = (L >> 16) & 0xFF;
    set(h);
    set(c1 | h << 8);
    set(c3 | c2 << 8 | h << 16);
    set((L & 0xF0F0F0F0u) << 8 | h);
}
}  // namespace

SparseModel::Recent SparseModel::recentAfter(uint32_t c) const {
    Recent r;
    r.last4 = cs.last4 << 8 | c;
    r.bytes[0] = 0;
    r.bytes[1] = c;
    for (int i = 2; i <= 10; ++i) r.bytes[i] = static_cast<uint32_t>(cs.byteBack(i - 1));
    return r;
}

void SparseModel::mixA(MixerInputs& m) {
    ContextMap& a = *map_a;
    if (cs.bitPos == 0) {
        const Recent r = recent();
        contextsA(r.last4, r.bytes, [&](uint32_t cx) { a.set(cx); });
    }
    a.mix(m);
    // The maps of this model loop over aheadBytes themselves: through forEachAheadByte and the
    // map's prefetcher, level 5 took 1.05 of the time on x86 code (one thread).
    int32_t ahead[2];
    for (int32_t j = 0, n = cs.aheadBytes(ahead); j < n; ++j) {
        const Recent r = recentAfter(static_cast<uint32_t>(ahead[j]));
        int32_t i = 0;
        contextsA(r.last4, r.bytes, [&](uint32_t cx) { a.prefetch(i++, cx); });
    }
}

void SparseModel::mixC(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder) {
    ContextMap& cm = *map_c;
    if (cs.bitPos == 0) {
        contextsC(cs.last4, [&](uint32_t cx) { cm.set(cx); });
        cm.set(static_cast<uint32_t>(matchLenLog));
        cm.set(static_cast<uint32_t>(knownOrder));
    }
    cm.mix(m);
    int32_t ahead[2];
    for (int32_t j = 0, n = cs.aheadBytes(ahead); j < n; ++j) {
        // The next byte's match length and order are not known yet: only the first seven.
        int32_t i = 0;
        contextsC(cs.last4 << 8 | static_cast<uint32_t>(ahead[j]),
                  [&](uint32_t cx) { cm.prefetch(i++, cx); });
    }
}

void SparseModel::mixB(MixerInputs& m) {
    ContextMap& b = *map_b;
    if (cs.bitPos == 0) {
        const Recent r = recent();
        contextsB(r.last4, r.bytes, [&](uint32_t cx) { b.set(cx); });
    }
    b.mix(m);
    int32_t ahead[2];
    for (int32_t j = 0, n = cs.aheadBytes(ahead); j < n; ++j) {
        const Recent r = recentAfter(static_cast<uint32_t>(ahead[j]));
        int32_t i = 0;
        contextsB(r.last4, r.bytes, [&](uint32_t cx) { b.prefetch(i++, cx); });
    }
}

void SparseModel::mixE(MixerInputs& m) {
    ContextMap& e = *map_e;
    if (cs.bitPos == 0) {
        classHistory = (classHistory << 3) | kClasses.t[cs.last4 & 0xFF];
        contextsE(cs.last4, classHistory, [&](uint32_t cx) { e.set(cx); });
    }
    e.mix(m);
    int32_t ahead[2];
    for (int32_t j = 0, n = cs.aheadBytes(ahead); j < n; ++j) {
        const uint32_t c = static_cast<uint32_t>(ahead[j]);
        int32_t i = 0;
        contextsE(cs.last4 << 8 | c, classHistory << 3 | kClasses.t[c],
                  [&](uint32_t cx) { e.prefetch(i++, cx); });
    }
}

void SparseModel::mixD(MixerInputs& m, int32_t matchLenLog) {
    ContextMap& d = *map_d;
    if (cs.bitPos == 0) {
        const Recent r = recent();
        const uint32_t ml = static_cast<uint32_t>(matchLenLog);
        for (int i = 1; i <= 8; ++i) d.set(r.bytes[i] << 8 | ml);
    }
    d.mix(m);
}
