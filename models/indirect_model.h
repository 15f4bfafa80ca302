// IndirectModel: contexts from the bytes that followed the last byte and byte pair before.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/small_stationary_context_map.h"
#include "core/array.h"
#include "core/coding_state.h"

class IndirectModel {
public:
    explicit IndirectModel(CodingState& state);
    void mix(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder);

private:
    CodingState& cs;
    Array<uint32_t, 0> byteFollowers;  // last four bytes after each byte, newest low
    Array<uint16_t, 0> pairFollowers;  // last two bytes after each pair (older byte high)
    ContextMap map;
    SmallStationaryContextMap byMatchLen;
    SmallStationaryContextMap byOrder;
};
