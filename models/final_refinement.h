// FinalRefinement: the chain of four APMs that refines the main Mixer's probability of every bit.
// A first APM keyed by the partial byte, then three keyed by the partial byte with the last one,
// two (hashed) and three (hashed) bytes, in fixed proportions.
//
// The contexts of whole bytes change once a byte: nextByte() makes them, and readies the blocks of
// rows that the byte's partial bytes reach; ahead() then finds and fetches the rows of a bit while
// the models run, and refine() uses them.
#pragma once
#include <cstdint>

#include "components/apm.h"
#include "core/coding_state.h"

class FinalRefinement {
public:
    // The APMs learn state.lastBit; their tables count in state's memory. The byte contexts are
    // those of the stream's start.
    explicit FinalRefinement(CodingState& state);

    // At the first bit of every byte: the last three bytes, the last first.
    void nextByte(uint32_t c1, uint32_t c2, uint32_t c3);
    // The rows of the bit with partial byte c0 (1..255), fetched ahead of refine().
    FORCE_INLINE void ahead(int32_t c0) {
        c0_ = c0;
        rowsOf(c0, rows_);
        for (uint16_t* r : rows_) APM::prefetchRow(r);
    }
    // Fetches the rows that ahead(c0) will choose, for a later bit of the same byte, and changes
    // nothing: a caller that knows the next bit's partial byte early gives the rows' misses the
    // time of a whole bit.
    FORCE_INLINE void prefetch(int32_t c0) {
        uint16_t* rows[3];
        rowsOf(c0, rows);
        for (uint16_t* r : rows) APM::prefetchRow(r);
    }
    // The refined probability (0..4095) of the mixed one, p0, for the bit given to ahead().
    FORCE_INLINE int32_t refine(int32_t p0) {
        const int32_t a = first_.refineRow(stretch(p0), first_.row(c0_));
        const int32_t p1 = (p0 + 3 * a) >> 2;
        const int32_t s1 = stretch(p1);
        const int32_t b = order1_.refineRow(s1, rows_[0]);
        const int32_t c = order2_.refineRow(s1, rows_[1]);
        const int32_t d = order3_.refineRow(s1, rows_[2]);
        return (b + 2 * c + d + 2) >> 2;
    }

private:
    // The rows of the three byte-context APMs for partial byte c0 of this byte.
    FORCE_INLINE void rowsOf(int32_t c0, uint16_t* rows[3]) {
        rows[0] = order1_.row(order1Base_ + c0);
        rows[1] = order2_.row(order2Hash_ ^ c0);
        rows[2] = order3_.row(order3Hash_ ^ c0);
    }

    APM first_, order1_, order2_, order3_;
    int32_t order1Base_ = 0;  // 256 * the last byte
    int32_t order2Hash_ = 0;  // the hashed last two bytes, 16 bits
    int32_t order3Hash_ = 0;  // the hashed last three bytes, 16 bits
    int32_t c0_ = 1;
    uint16_t* rows_[3] = {};
};
