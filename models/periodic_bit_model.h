// PeriodicBitModel: predicts each bit from the bits one, two and three periods of 216 bytes back.
#pragma once
#include <cstdint>
#include <vector>

#include "components/mixer.h"
#include "components/state_map.h"
#include "core/array.h"
#include "core/coding_state.h"

class PeriodicBitModel {
public:
    explicit PeriodicBitModel(CodingState& state);
    void mix(MixerInputs& m);

private:
    CodingState& cs;
    Array<uint8_t, 0> periodicStates;  // 0..255, 256..511, 512..66047: one table per context
    StateMap maps[3];
    int32_t stateIndex[3] = {0, 0, 0};  // chosen at the previous bit
    uint32_t recentBits = 0;            // bit j: the bit j + 1 places back
    uint32_t bitsAt216 = 0;             // bit j: the bit 1720 + j places back
    uint32_t bitsAt432 = 0;             // bit j: the bit 3448 + j places back
    uint32_t bitsAt648 = 0;             // bit j: the bit 5176 + j places back
};
