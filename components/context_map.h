// ContextMap: predicts the bits of a byte from several hashed contexts sharing one hash table.
//
// Per context and byte the table holds three 7-byte slots (bits 7-6, 5-3 and 2-0), found in 64-byte
// elements by a 16-bit checksum; each slot holds bit-history states along the path of the byte's
// bits. A first-group slot also keeps a run record: the byte that last followed the context and a
// count (0 = never completed, even = always the same byte, odd = a different byte was seen).
// Each context adds six inputs per bit: the run vote and five views of its StateMap's prediction.
#pragma once
#include <cstdint>
#include <memory>

#include "components/mixer_inputs.h"
#include "components/state_map.h"
#include "core/array.h"

class LateDraws;

class ContextMap {
public:
    // One 64-byte hash-table element: seven checksums, the recent-slot byte, seven 7-byte slots.
    struct E {
        uint16_t checksums[7];
        uint8_t recent;  // low 4 bits: last slot returned; high 4 bits: the one before (15 = none)
        uint8_t slots[7][7];
        // Returns the slot belonging to chk, replacing the lowest-priority unprotected slot if none.
        uint8_t* findSlot(uint16_t chk);
    };
    static_assert(sizeof(E) == 64, "an element is one cache line");

    // REQUIRES: m is a power of two and at least 64; 1 <= c <= Random::kMostAhead (a bit's draws are
    // made ahead, one a context at most).
    ContextMap(CodingState& state, int64_t m, int32_t c);

    // Sets the next context of the current byte. REQUIRES: bitPos == 0, at most c calls per byte.
    FORCE_INLINE void set(uint32_t cx) {
        const int32_t i = setCount_++;
        const uint32_t h = finalHash(cx, i);
        contexts_[i].hash = h;
        PREFETCH(&table_[(h + 1u) & mask_]);  // the first lookup of this byte uses c0 = 1
    }
    // Asks for the element that the first lookup of context cx, set as the i-th of a byte, reads:
    // for a caller that knows the next byte's contexts ahead.
    FORCE_INLINE void prefetch(int32_t i, uint32_t cx) const {
        PREFETCH(&table_[(finalHash(cx, i) + 1u) & mask_]);
    }
    // prefetch as a function of the context alone, numbering the contexts it is given in turn as
    // set() would: for a list of contexts written once for both.
    struct Prefetcher {
        const ContextMap& map;
        int32_t i;
        FORCE_INLINE void operator()(uint32_t cx) { map.prefetch(i++, cx); }
    };
    Prefetcher prefetcher() const { return Prefetcher{*this, 0}; }

    // Adds 6 inputs per context set for this byte; returns how many have a non-empty bit history.
    int32_t mix(MixerInputs& m);

    int32_t setCount() const { return setCount_; }
    int32_t contextCount() const { return contextCount_; }
    E* table() { return table_.data(); }
    uint32_t elementMask() const { return mask_; }
    uint32_t hashOf(int32_t i) const { return contexts_[i].hash; }

private:
    static FORCE_INLINE uint32_t finalHash(uint32_t cx, int32_t i) {
        const uint32_t h = cx * 987654323u + static_cast<uint32_t>(i);
        return ((h << 16) | (h >> 16)) * 123456791u + static_cast<uint32_t>(i);
    }
    struct StateInputs;
    static const StateInputs& stateInputs();
    template <bool kLookup, bool kFirst, bool kCheckRun, bool kPrefetch, bool kLate>
    int32_t mixBit(MixerInputs& m, LateDraws* late);
    // mixBit for the current bit position.
    template <bool kLate>
    int32_t mixAtBitPos(MixerInputs& m, LateDraws* late);

    // What the map keeps per context, in one record so that a context's step of the loop reads
    // one place instead of five arrays and a StateMap object.
    struct Context {
        uint8_t* bitHistory;  // the state byte for the current bit
        uint8_t* slot;        // the slot of the current group of bits
        uint8_t* run;         // run record (count, byte) of this byte
        uint32_t hash;        // the finalised context hash of this byte
        uint32_t current;     // the StateMap entry chosen at the last bit
    };

    CodingState& state_;
    int32_t contextCount_;
    Array<E, 64> table_;
    uint32_t mask_;               // element count - 1
    // The two blocks below are counted as the arrays and StateMaps they stand for (4 bytes for a
    // pointer, as every counted pointer).
    CountedBytes counted_;
    Array<Context, 64> contexts_;
    // The contexts' StateMaps (256 probabilities of a 1 each, scaled by 65536), context i's at i * 256.
    Array<uint16_t, 64> stateMaps_;
    int32_t setCount_ = 0;
    // Stands in for "no bit history" (a context never seen to the end of a byte): it reads as the
    // empty state 0 and is cleared again after every write, so the loop needs no null test.
    uint8_t noHistory_ = 0;
};
