// StateMap: adaptive map from a bit-history state to a 12-bit probability.
//
// One 16-bit probability per state (scaled by 65536), initialised from the state's counts and moved
// 1/256 of the way towards each coded bit. Entries stay in 0..65535; trained entries move towards
// 128..65409 and an entry outside that range stays put until a bit of the other value arrives.
#pragma once
#include <cstdint>

#include "components/state_table.h"
#include "core/array.h"
#include "core/coding_state.h"

class StateMap {
public:
    explicit StateMap(CodingState& state) : state_(state), entries_(state.memory, 256) {
        for (int s = 0; s < 256; ++s) entries_[s] = initialEntry(s);
    }

    // The entry of state s before any training: from its counts, a state that has seen one bit
    // value only weighing that value 64 times.
    static uint16_t initialEntry(int s) {
        int32_t z = stateTable[s][2], o = stateTable[s][3];
        if (z == 0) o *= 64;
        if (o == 0) z *= 64;
        return static_cast<uint16_t>((o * 65536 + 65536) / (z + o + 2));
    }

    // Trains the previous choice on lastBit, then returns the 12-bit probability of state s.
    // REQUIRES: 0 <= s <= 255; called at most once per coded bit.
    FORCE_INLINE int32_t predict(int32_t s) {
        const int32_t e = entries_[current_];
        entries_[current_] = static_cast<uint16_t>(e + ((state_.lastBit * 65536 - e + 128) >> 8));
        current_ = s;
        return entries_[s] >> 4;
    }

    uint16_t entry(int s) const { return entries_[s]; }

private:
    CodingState& state_;
    int32_t current_ = 0;        // state chosen by the last predict
    Array<uint16_t, 0> entries_;  // probability of a 1 per state, scaled by 65536
};
