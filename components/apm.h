// APM: adaptive probability map. Per context, a piecewise-linear curve of 33 bins (every 128 on the
// stretched scale) from an input probability to a refined one; a new APM maps p to about p.
//
// Training is part of the next call: refine() first moves the two bins chosen last time 1/128 of the
// way towards lastBit, then chooses and interpolates. Bins stay in 0..65535.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class APM {
public:
    APM(CodingState& state, int32_t n)
        : state_(state), contexts_(n), entries_(state.memory, static_cast<int64_t>(n) * 33) {
        for (int j = 0; j < 33; ++j) entries_[j] = static_cast<uint16_t>(squash((j - 16) * 128) * 16);
        for (int64_t i = 33; i < static_cast<int64_t>(n) * 33; ++i) entries_[i] = entries_[i - 33];
    }

    // REQUIRES: 0 <= pr <= 4095, 0 <= cx < contexts. Returns 0..4095.
    FORCE_INLINE int32_t refine(int32_t pr, int32_t cx) {
        const int32_t g = state_.lastBit * 65662;
        uint16_t* e = &entries_[index_];
        e[0] = static_cast<uint16_t>(e[0] + ((g - e[0]) >> 7));
        e[1] = static_cast<uint16_t>(e[1] + ((g - e[1]) >> 7));
        const int32_t s = stretch(pr);
        const int32_t w = s & 127;
        index_ = ((s + 2048) >> 7) + cx * 33;
        e = &entries_[index_];
        return (e[0] * (128 - w) + e[1] * w) >> 11;
    }

    // Brings the row of context cx towards the cache ahead of refine(), which only learns the input
    // probability later.
    FORCE_INLINE void prefetch(int32_t cx) const {
        const uint16_t* row = &entries_[static_cast<int64_t>(cx) * 33];
        PREFETCH(row);
        PREFETCH(row + 32);
    }

    int32_t contexts() const { return contexts_; }
    uint16_t entry(int64_t i) const { return entries_[i]; }

private:
    CodingState& state_;
    int32_t index_ = 0;  // lower bin of the last refinement
    int32_t contexts_;
    Array<uint16_t, 0> entries_;  // bin j of context c at c * 33 + j
};
