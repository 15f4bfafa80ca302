// APM: adaptive probability map. Per context, a piecewise-linear curve of 33 bins (every 128 on the
// stretched scale) from an input probability to a refined one; a new APM maps p to about p.
//
// Training is part of the next call: refine() first moves the two bins chosen last time 1/128 of the
// way towards lastBit, then chooses and interpolates. Bins stay in 0..65535.
//
// A caller whose contexts stay within one block of 256 for many calls (a partial byte beside, or
// xored into, a context of whole bytes) may make the block ready once, with readyBlock(), and then
// call refineRow() on the row of each context, which skips the check of the row and takes the
// stretched input.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class APM {
public:
    // Every row starts as the same curve; a row is written with it when first used, so that a
    // new APM costs only the pages of the contexts a run meets.
    APM(CodingState& state, int32_t n)
        : state_(state),
          contexts_(n),
          entries_(state.memory, static_cast<int64_t>(n) * 33),
          ready_(static_cast<size_t>(n + 63) / 64, 0),
          blockReady_(static_cast<size_t>(n + 255) / 256, 0) {
        for (int j = 0; j < 33; ++j) curve_[j] = static_cast<uint16_t>(squash((j - 16) * 128) * 16);
        readyRow(0);
    }

    // REQUIRES: 0 <= pr <= 4095, 0 <= cx < contexts. Returns 0..4095.
    FORCE_INLINE int32_t refine(int32_t pr, int32_t cx) {
        readyRow(cx);
        return refineRow(stretch(pr), row(cx));
    }

    // Makes the rows of the block of 256 contexts that holds cx ready (those below contexts()).
    FORCE_INLINE void readyBlock(int32_t cx) {
        uint8_t& ready = blockReady_[static_cast<size_t>(cx) >> 8];
        if (LIKELY(ready)) return;
        ready = 1;
        const int32_t first = cx & ~255;
        const int32_t end = first + 256 < contexts_ ? first + 256 : contexts_;
        for (int32_t c = first; c < end; ++c) readyRow(c);
    }

    // The 33 bins of context cx.
    FORCE_INLINE uint16_t* row(int32_t cx) { return &entries_[static_cast<int64_t>(cx) * 33]; }

    // refine(pr, cx) with s = stretch(pr) and r = row(cx). REQUIRES: the block of cx was made ready.
    FORCE_INLINE int32_t refineRow(int32_t s, uint16_t* r) {
        const int32_t g = state_.lastBit * 65662;
        uint16_t* e = last_;
        e[0] = static_cast<uint16_t>(e[0] + ((g - e[0]) >> 7));
        e[1] = static_cast<uint16_t>(e[1] + ((g - e[1]) >> 7));
        const int32_t w = s & 127;
        e = r + ((s + 2048) >> 7);
        last_ = e;
        return (e[0] * (128 - w) + e[1] * w) >> 11;
    }

    // Brings the row of context cx towards the cache ahead of refine(), which only learns the input
    // probability later.
    FORCE_INLINE void prefetch(int32_t cx) const { prefetchRow(&entries_[static_cast<int64_t>(cx) * 33]); }
    static FORCE_INLINE void prefetchRow(const uint16_t* r) {
        PREFETCH(r);
        PREFETCH(r + 32);
    }

    int32_t contexts() const { return contexts_; }
    uint16_t entry(int64_t i) const {
        const int64_t c = i / 33;
        return (ready_[static_cast<size_t>(c >> 6)] >> (c & 63)) & 1 ? entries_[i] : curve_[i % 33];
    }

private:
    FORCE_INLINE void readyRow(int32_t cx) {
        uint64_t& word = ready_[static_cast<size_t>(cx) >> 6];
        const uint64_t bit = uint64_t{1} << (cx & 63);
        if (LIKELY(word & bit)) return;
        word |= bit;
        std::memcpy(&entries_[static_cast<int64_t>(cx) * 33], curve_, sizeof curve_);
    }

    CodingState& state_;
    int32_t contexts_;
    Array<uint16_t, 0> entries_;  // bin j of context c at c * 33 + j (once the row is ready)
    uint16_t* last_ = entries_.data();  // lower bin of the last refinement
    std::vector<uint64_t> ready_;  // bit c: the row of context c holds its bins
    std::vector<uint8_t> blockReady_;  // entry b: every row of contexts 256b .. 256b + 255 is ready
    uint16_t curve_[33];          // the bins of a new row: about p for every p
};
