// ContextMap lookups, bit-history updates and the six inputs per context.
#include "components/context_map.h"

#include <cstddef>

#include "components/late_draws.h"
#include "core/logistic.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The lookup of both kinds of map. While draws are settled late (kLate), a miss reads the first
// states of the slots it may replace and clears the one it replaces, so those are settled first;
// a hit reads no state. kBranchless chooses how a miss finds its victim (the same slot either
// way): without a branch for the loop's own lookups, whose elements' states follow no pattern
// (level 5 took 0.95-0.97 of the time with it); by a scan for the fills, whose elements are
// mostly fresh, so that the scan's branches are foreseen (there it took 1.03 without them).
template <bool kLate, bool kBranchless>
FORCE_INLINE uint8_t* lookup(ContextMap::E& e, uint16_t chk, LateDraws* late) {
#ifdef __SSE2__
    // The seven checksums compared at once; bits 2k and 2k+1 of hits are set when slot k matches.
    // The recent slot wins, then the lowest matching one (a fresh element holds checksum 0 seven
    // times).
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&e));
    const uint32_t hits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(head, _mm_set1_epi16(static_cast<int16_t>(chk))))) & 0x3FFFu;
    if (LIKELY(hits != 0)) {
        // Chosen without a branch: a hit on a slot other than the recent one (a fifth or so of the
        // hits) follows no pattern (level 5 took 0.985-0.989 of the time so).
        const int j = e.recent & 15;
        const uint32_t recent = 0u - ((hits >> (2 * j)) & 1u);  // all ones where it is the recent one
        const uint32_t first = static_cast<uint32_t>(__builtin_ctz(hits)) >> 1;
        const uint32_t k = (static_cast<uint32_t>(j) & recent) | (first & ~recent);
        const uint32_t moved = ((static_cast<uint32_t>(e.recent) << 4) & 0xF0u) | first;
        e.recent = static_cast<uint8_t>((e.recent & recent) | (moved & ~recent));
        return e.slots[k];
    }
    const int r0 = e.recent & 15, r1 = e.recent >> 4;
    if (kLate)
        for (int k = 0; k < 7; ++k)
            if (k != r0 && k != r1) late->settle(&e.slots[k][0]);
    // The victim: the lowest first state among the slots not protected, the lowest such slot on
    // a tie. Without a branch, each slot's key is its state, then its number, and a protected
    // slot's key is above every other: the smallest key names the victim.
    int victim = 0;
    if (kBranchless) {
        uint32_t best = 0xFFFFu;
        for (int k = 0; k < 7; ++k) {
            const uint32_t key = (static_cast<uint32_t>(e.slots[k][0]) << 3 | static_cast<uint32_t>(k)) |
                                 (k == r0 || k == r1 ? 0x800u : 0u);
            best = key < best ? key : best;
        }
        victim = static_cast<int>(best & 7u);
    } else {
        int lowest = 256;
        for (int k = 0; k < 7; ++k) {
            if (k != r0 && k != r1 && e.slots[k][0] < lowest) {
                lowest = e.slots[k][0];
                victim = k;
            }
        }
    }
#else
    if (kLate) {
        bool hit = false;
        for (int k = 0; k < 7; ++k) hit |= e.checksums[k] == chk;
        if (!hit) {
            const int r0 = e.recent & 15, r1 = e.recent >> 4;
            for (int k = 0; k < 7; ++k)
                if (k != r0 && k != r1) late->settle(&e.slots[k][0]);
        }
    }
    const int j = e.recent & 15;
    if (e.checksums[j] == chk) return e.slots[j];
    int victim = 0, lowest = 256;
    const int r0 = e.recent & 15, r1 = e.recent >> 4;
    for (int k = 0; k < 7; ++k) {
        if (e.checksums[k] == chk) {
            e.recent = static_cast<uint8_t>(((e.recent << 4) & 0xF0) | k);
            return e.slots[k];
        }
        if (k != r0 && k != r1 && e.slots[k][0] < lowest) {
            lowest = e.slots[k][0];
            victim = k;
        }
    }
#endif
    if (kLate)
        for (int b = 0; b < 7; ++b) late->settle(&e.slots[victim][b]);
    e.recent = static_cast<uint8_t>(victim | 0xF0);
    e.checksums[victim] = chk;
    for (int b = 0; b < 7; ++b) e.slots[victim][b] = 0;
    return e.slots[victim];
}

uint8_t* findSlotLate(ContextMap::E& e, uint16_t chk, LateDraws& late) {
    return lookup<true, false>(e, chk, &late);
}

// Reads a run record (count, byte); while draws are settled late, its bytes are settled first.
template <bool kLate>
FORCE_INLINE void readRun(uint8_t* run, LateDraws* late, int32_t& count, int32_t& byte) {
    if (kLate) {
        late->settle(run);
        late->settle(run + 1);
    }
    count = run[0];
    byte = run[1];
}
}  // namespace

uint8_t* ContextMap::E::findSlot(uint16_t chk) { return lookup<false, false>(*this, chk, nullptr); }

// The constant tables of mix(), built once, on first use, for every run of the process:
// - rows: row (kind * 4096 + p) holds the first four StateMap inputs of a context whose state has
//   that kind and whose StateMap gives p: st, 2 p8 - 255, and two inputs that depend on the kind;
//   the fifth is the fourth plus a constant of the kind (-255, 0 or 255, as p8 + q8 = 255), so a
//   row is 8 bytes and the table 128 KiB, fewer cache lines for the loop to draw from;
// - stateKind: per state, where its kind's rows start from the tables' start (kind: bit 0 set
//   when it has seen no 0 bit, bit 1 when it has seen no 1 bit, both for the empty state), and
//   the kind's constant of the fifth input;
// - runVote: the strength of a run record's vote by its count: ilog(count + 1), times 8 for an
//   even count (always the same byte) and times 4 for an odd one.
// - voteSign: a row of 256 per bit position bp (entry bp * 256 + u), indexed by u = the run byte
//   XOR the bits so far (placed as the byte's top bits): -1 or +1 for the run byte's current bit
//   (0 or 1) where the bits before it agree, 0 where they do not. The bits so far are u's bits
//   above 7 - bp, the current one bit 7 - bp, so the entry is that of u >> (7 - bp) in
//   {0: -1, 1: +1, else 0}.
// - drawBound: per state after the update, 32 - k for a state high enough to draw (204 and up;
//   it steps back unless the draw's value has its low 32 - k bits all zero), 0 for the others.
struct ContextMap::StateInputs {
    struct Kind {
        uint32_t rowOffset;  // the byte offset of the kind's rows from the tables' start
        int32_t fifthDelta;  // fifth input minus fourth
    };
    Kind stateKind[256];  // first: indexed by the state alone, with no offset to add
    int16_t rows[4 * 4096 * 4];
    int16_t runVote[256];
    int8_t voteSign[8 * 256];
    uint8_t nextState[2][256];  // [y][s]: the state after s and bit y
    uint8_t drawBound[256];     // [next]: 32 - k for a state that draws (next >= 204), else 0
};

const ContextMap::StateInputs& ContextMap::stateInputs() {
    static const std::unique_ptr<const StateInputs> tables([] {
        std::unique_ptr<StateInputs> t(new StateInputs());
        for (int s = 0; s < 256; ++s) {
            const int32_t onlyOnes = stateTable[s][2] == 0, onlyZeros = stateTable[s][3] == 0;
            t->stateKind[s].rowOffset = static_cast<uint32_t>(offsetof(StateInputs, rows)) +
                                        (static_cast<uint32_t>(onlyOnes | (onlyZeros << 1)) << 15);
            t->nextState[0][s] = stateTable[s][0];
            t->nextState[1][s] = stateTable[s][1];
            t->stateKind[s].fifthDelta = 255 * (onlyZeros - onlyOnes);
            t->drawBound[s] = static_cast<uint8_t>(s >= 204 ? 32 - ((452 - s) >> 3) : 0);
        }
        for (int32_t bp = 0; bp < 8; ++bp)
            for (int32_t u = 0; u < 256; ++u) {
                const int32_t d = u >> (7 - bp);
                t->voteSign[bp * 256 + u] = static_cast<int8_t>(d == 0 ? -1 : d == 1 ? 1 : 0);
            }
        for (int32_t count = 0; count < 256; ++count)
            t->runVote[count] = static_cast<int16_t>(ilog(count + 1) << ((count & 1) ? 2 : 3));
        for (int kind = 0; kind < 4; ++kind) {
            const int32_t onlyOnes = -(kind & 1), onlyZeros = -((kind >> 1) & 1);
            for (int32_t p = 0; p < 4096; ++p) {
                const int32_t st = stretch(p) >> 2, p8 = p >> 4, q8 = 255 - p8;
                int16_t* row = &t->rows[(kind * 4096 + p) * 4];
                row[0] = static_cast<int16_t>(st);
                row[1] = static_cast<int16_t>(p8 - q8);
                row[2] = static_cast<int16_t>((st & onlyOnes) - (st & onlyZeros));
                row[3] = static_cast<int16_t>((p8 & onlyOnes) - (q8 & onlyZeros));
                // The fifth, (p8 & onlyZeros) - (q8 & onlyOnes), is row[3] + fifthDelta (p8 + q8 = 255).
            }
        }
        return std::unique_ptr<const StateInputs>(t.release());
    }());
    return *tables;
}

namespace {
// What one context counts for: three pointers (bitHistory, slot, run), a hash and a StateMap.
constexpr int64_t kCountedPerContext = 3 * Array<uint8_t*, 0>::kCountedSize + int64_t{sizeof(uint32_t)} +
                                       256 * int64_t{sizeof(uint16_t)};
}  // namespace

ContextMap::ContextMap(CodingState& state, int64_t m, int32_t c)
    : state_(state),
      contextCount_(c),
      table_(state.memory, m / 64),
      mask_(static_cast<uint32_t>(m / 64 - 1)),
      counted_(state.memory, c * kCountedPerContext),
      contexts_(nullptr, c),
      stateMaps_(nullptr, static_cast<int64_t>(c) * 256) {
    uint8_t* first = table_[0].slots[0];
    for (int32_t i = 0; i < c; ++i) {
        Context& cx = contexts_[i];
        cx.bitHistory = cx.slot = first;
        cx.run = first + 3;
        for (int s = 0; s < 256; ++s) stateMaps_[i * 256 + s] = StateMap::initialEntry(s);
    }
}

// One bit of mix() for a fixed kind of bit position, so that the loop carries no test of it:
// kLookup for the first bit of a group (bitPos 0, 2, 5), kFirst for bitPos 0 itself, kCheckRun
// where a context whose run record is empty has no bit history (bitPos >= 2), kPrefetch before a
// group opens (bitPos 1 and 4). kLate when the draws are settled later (late is then the group's):
// every table byte is settled before it is read or written over.
template <bool kLookup, bool kFirst, bool kCheckRun, bool kPrefetch, bool kLate>
int32_t ContextMap::mixBit(MixerInputs& m, LateDraws* late) {
    CodingState& state = state_;
    const int32_t c0 = state.partialByte;
    const int32_t bp = state.bitPos;
    const int32_t y = state.lastBit;
    Random& random = state.random;
    const int32_t n = setCount_;
    int16_t* in = m.claimInputs(6 * n);
    Context* const contexts = contexts_.data();
    // Every loop-invariant lives in a local: the loop stores through byte pointers, which the
    // compiler must otherwise assume to alias members and the tables' pointers.
    E* const table = table_.data();
    const uint32_t mask = mask_;
    // The tables through one base: their rows are reached at fixed offsets from it, which keeps
    // registers free for the loop.
    const StateInputs& tables = stateInputs();
    uint16_t* e = stateMaps_.data();
    uint8_t* const noHistory = &noHistory_;
    const uint8_t c1 = static_cast<uint8_t>(state.byteBack(1));
    // The second bit of a group follows its first bit; the third bit its first two.
    const int32_t pathOffset = (bp == 1 || bp == 3 || bp == 6) ? 1 + (c0 & 1) : 3 + (c0 & 3);
    // The run vote compares the run byte's bits down to the current one at once: the run byte
    // XOR the bits so far, placed as the byte's top bits, is below 2 << (7 - bp) where they agree,
    // and its bit 7 - bp is then the run byte's current bit (voteSign). The index carries bp's
    // row above the byte, so that the XOR with the run byte leaves the row as it is.
    const uint32_t voteIndex =
        (static_cast<uint32_t>(c0 << (8 - bp)) & 255u) | static_cast<uint32_t>(bp) << 8;
    const uint8_t* const nextState = tables.nextState[y];
    // A StateMap entry moves 1/256 of the way to the bit (scaled by 65536), rounded.
    const int32_t target = y * 65536 + 128;
    int32_t known = 0;
    // Each context draws at most once.
    if (!kLate) random.prepare(static_cast<uint32_t>(n));
    const uint8_t* const zeros = random.zeros();
    uint32_t drawn = random.position();

    for (int32_t i = 0; i < n; ++i, e += 256) {
        Context& cx = contexts[i];
        // 1. The bit history chosen last time learns the bit just coded. High states advance
        //    only with a probability that halves with every step of their count.
        {
            uint8_t* bh = cx.bitHistory;
            if (kLate) late->settle(bh);
            int32_t next = nextState[*bh];
            if (kLate) {
                if (UNLIKELY(next >= 204)) {
                    late->defer(bh, next, (452 - next) >> 3);  // next or next - 4 once settled
                    next = LateDraws::kPending;
                }
            } else {
                // Without a branch (whether a state draws follows no pattern): the draw's value
                // is made ahead, and the state steps back unless the value's low 32 - k bits are
                // all zero (bound: 32 - k, 0 for a state that does not draw).
                const uint32_t bound = tables.drawBound[next];
                const uint32_t below = (zeros[(drawn + 1u) & 255u] - bound) >> 31;  // 1 when fewer
                next -= static_cast<int32_t>(below << 2);
                drawn += bound != 0 ? 1u : 0u;
            }
            *bh = static_cast<uint8_t>(next);
            *noHistory = 0;
        }

        // 2. The bit-history byte for the current bit, and the run record (count, byte). Within
        // a group no table byte is written before the run vote, so the record is read once; a
        // lookup may write over it, so then it is read after the lookup.
        uint8_t* bh;
        int32_t runCount = 0, runByte = 0;
        if (!kLookup) {
            readRun<kLate>(cx.run, late, runCount, runByte);
            bh = cx.slot + pathOffset;
            // Chosen without a branch: whether a record is empty does not follow a pattern.
            if (kCheckRun) bh = __builtin_expect_with_probability(runCount == 0, 1, 0.5) ? noHistory : bh;
        } else if (kCheckRun && cx.run[0] == 0) {
            bh = noHistory;
        } else {
            const uint32_t h = cx.hash;
            const uint16_t chk = static_cast<uint16_t>(h >> 16);
            E& element = table[(h + static_cast<uint32_t>(c0)) & mask];
            uint8_t* p =
                kLate ? findSlotLate(element, chk, *late) : lookup<false, true>(element, chk, nullptr);
            cx.slot = bh = p;
            if (kFirst) {
                // Deterministic fill: a context seen exactly once, followed by v, gets one-bit
                // histories along the path of v in its second and third groups.
                if (kLate) {
                    late->settle(p + 3);
                    late->settle(p + 4);
                }
                if (p[3] == 2) {
                    const int32_t v = p[4];
                    const uint32_t f = static_cast<uint32_t>(v) + 256;
                    E& second = table[(h + (f >> 6)) & mask];
                    uint8_t* q = kLate ? findSlotLate(second, chk, *late) : second.findSlot(chk);
                    if (kLate) {
                        late->settle(q);
                        late->settle(q + 1 + ((v >> 5) & 1));
                        late->settle(q + 3 + ((f >> 4) & 3));
                    }
                    q[0] = static_cast<uint8_t>(((v >> 5) & 1) + 1);
                    q[1 + ((v >> 5) & 1)] = static_cast<uint8_t>(((v >> 4) & 1) + 1);
                    q[3 + ((f >> 4) & 3)] = static_cast<uint8_t>(((v >> 3) & 1) + 1);
                    E& third = table[(h + (f >> 3)) & mask];
                    uint8_t* r = kLate ? findSlotLate(third, chk, *late) : third.findSlot(chk);
                    if (kLate) {
                        late->settle(r);
                        late->settle(r + 1 + ((v >> 2) & 1));
                        late->settle(r + 3 + ((f >> 1) & 3));
                        late->settle(p + 6);
                    }
                    r[0] = static_cast<uint8_t>(((v >> 2) & 1) + 1);
                    r[1 + ((v >> 2) & 1)] = static_cast<uint8_t>(((v >> 1) & 1) + 1);
                    r[3 + ((f >> 1) & 3)] = static_cast<uint8_t>((v & 1) + 1);
                    p[6] = 0;
                }
                // Run update of the previous byte through the record chosen then: a new record
                // gets count 2, a different byte count 1, the same byte two more up to 254. The
                // byte is written in every case (unchanged in the last).
                uint8_t* run = cx.run;
                if (kLate) {
                    late->settle(run);
                    late->settle(run + 1);
                }
                const int32_t count = run[0];
                const int32_t same = count + (count < 254 ? 2 : 0);
                const int32_t changed = count == 0 ? 2 : 1;
                run[0] = static_cast<uint8_t>(count != 0 && run[1] == c1 ? same : changed);
                run[1] = c1;
                cx.run = p + 3;
            }
        }
        cx.bitHistory = bh;

        if (kLookup) readRun<kLate>(cx.run, late, runCount, runByte);

        // 3. Run input: a vote for the next bit of the run byte while the bits so far agree.
        const int32_t magnitude = tables.runVote[runCount];
        in[0] = static_cast<int16_t>(magnitude * tables.voteSign[static_cast<uint32_t>(runByte) ^ voteIndex]);

        // 4. StateMap inputs.
        if (kLate) late->settle(bh);
        const uint32_t s = *bh;
        const int32_t old = e[cx.current];
        e[cx.current] = static_cast<uint16_t>(old + ((target - old) >> 8));
        cx.current = s;
        // in[1..5] from the probability and the kind of history, read from one table row.
        const StateInputs::Kind kind = tables.stateKind[s];
        // The row of e[s] >> 4, 8 bytes a row.
        const int16_t* row = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(&tables) +
                                                              kind.rowOffset + ((e[s] >> 1) & ~7u));
        std::memcpy(in + 1, row, 4 * sizeof(int16_t));
        in[5] = static_cast<int16_t>(row[3] + kind.fifthDelta);
        in += 6;
        known += s > 0;

        // The next bit opens a group (bitPos 2 or 5): its element is one of two, known from the
        // bit coded next; fetch both now so that the lookup does not wait for memory.
        if (kPrefetch) {
            const uint32_t next = cx.hash + static_cast<uint32_t>(c0) * 2u;
            // (After the last element the second is the end of the table, not its start: only a
            // prefetch is lost then.)
            const E* first = &table[next & mask];
            PREFETCH(first);
            PREFETCH(first + 1);
        }
    }
    if (!kLate) random.setPosition(drawn);
    if (bp == 7) setCount_ = 0;
    return known;
}

template <bool kLate>
int32_t ContextMap::mixAtBitPos(MixerInputs& m, LateDraws* late) {
    switch (state_.bitPos) {
        case 0: return mixBit<true, true, false, false, kLate>(m, late);
        case 1: return mixBit<false, false, false, true, kLate>(m, late);
        case 2:
        case 5: return mixBit<true, false, true, false, kLate>(m, late);
        case 4: return mixBit<false, false, true, true, kLate>(m, late);
        default: return mixBit<false, false, true, false, kLate>(m, late);
    }
}

int32_t ContextMap::mix(MixerInputs& m) {
    LateDraws* const late = state_.random.late();
    return late ? mixAtBitPos<true>(m, late) : mixAtBitPos<false>(m, nullptr);
}
