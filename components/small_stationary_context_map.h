// SmallStationaryContextMap: a directly indexed row of 256 probabilities per context value, one per
// partial byte; no hashing and no bit histories. Entries start at 32768 and, once trained, stay in
// 64..65473 (rate 1/128). Each is held with its top bit flipped, so that the zero-filled table a
// run starts from already holds 32768 everywhere and a run pays only for the rows it touches.
#pragma once
#include <cstdint>

#include "components/mixer_inputs.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class SmallStationaryContextMap {
public:
    // REQUIRES: m / 2 is a power of two and at least 256.
    SmallStationaryContextMap(CodingState& state, int64_t m)
        : state_(state), entries_(state.memory, m / 2), rowMask_(static_cast<uint32_t>(m / 2 - 256)) {
        current_ = &entries_[0];
    }

    // Chooses the row for cx; only the low bits that select a row take effect. At bitPos 0.
    FORCE_INLINE void set(uint32_t cx) { row_ = (cx * 256u) & rowMask_; }

    FORCE_INLINE void mix(MixerInputs& m) {
        const int32_t e = *current_ ^ kFlip;
        *current_ = static_cast<uint16_t>((e + ((state_.lastBit * 65536 - e + 64) >> 7)) ^ kFlip);
        current_ = &entries_[row_ + static_cast<uint32_t>(state_.partialByte)];
        m.add(stretch((*current_ ^ kFlip) >> 4));
    }

    // Asks for the entries [from, to) of the row that set(cx) would choose: for a caller whose
    // context is known ahead (a position), so that the bits reading them find them cached.
    FORCE_INLINE void prefetch(uint32_t cx, uint32_t from, uint32_t to) const {
        const uint16_t* row = &entries_[(cx * 256u) & rowMask_];
        const uintptr_t end = reinterpret_cast<uintptr_t>(row + to);
        for (uintptr_t a = reinterpret_cast<uintptr_t>(row + from) & ~uintptr_t{63}; a < end; a += 64)
            PREFETCH(reinterpret_cast<const void*>(a));
    }

    uint32_t row() const { return row_; }
    uint16_t entry(int64_t i) const { return static_cast<uint16_t>(entries_[i] ^ kFlip); }

private:
    static constexpr int32_t kFlip = 0x8000;

    CodingState& state_;
    Array<uint16_t, 0> entries_;
    uint32_t rowMask_;
    uint32_t row_ = 0;       // first entry of the row chosen by the last set
    uint16_t* current_;      // entry chosen by the last mix
};
