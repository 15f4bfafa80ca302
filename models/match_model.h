// MatchModel: predicts the byte that followed the most recent earlier occurrence of the current context.
#pragma once
#include <cstdint>

#include "components/mixer.h"
#include "components/small_stationary_context_map.h"
#include "core/array.h"
#include "core/coding_state.h"

class MatchModel {
public:
    explicit MatchModel(CodingState& state);
    // Called once per coded bit at levels 1..9; adds three inputs and returns the match length 0..65535.
    int32_t mix(MixerInputs& m);

private:
    CodingState& cs;
    Array<int32_t, 0> matchTable;  // hash -> bytePos after its last occurrence, 0 = none
    SmallStationaryContextMap map;
    uint32_t matchHash = 0;  // below memUnit after its first update
    int32_t matchPtr = 0;    // history position of the predicted byte
    int32_t matchLen = 0;
    int32_t reportedLen = 0;
};
