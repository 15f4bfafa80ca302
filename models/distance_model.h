// DistanceModel: distances to the last zero byte, space and line end, with the last byte.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

class DistanceModel {
public:
    explicit DistanceModel(CodingState& state);
    void mix(MixerInputs& m);

private:
    CodingState& cs;
    ContextMap map;
    int32_t lastZeroPos = 0;     // bytePos at the boundary after the last 00 byte
    int32_t lastSpacePos = 0;
    int32_t lastLineEndPos = 0;  // after 0A, 0D or FF
};
