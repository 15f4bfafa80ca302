// SparseModel: contexts that skip bytes or keep only some of their bits.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

class SparseModel {
public:
    explicit SparseModel(CodingState& state);
    void mix(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder);

private:
    CodingState& cs;
    ContextMap map_a, map_b, map_c, map_d;
    ContextMap map_e;            // only 4 contexts are set per byte
    uint32_t classHistory = 0;  // 3 bits per byte, the newest in the low bits
};

// The class of byte c (0..255) in the class history: 0 even, 1 odd letter, 2 odd punctuation,
// 3 odd white space (09 0B 0D), 4 any other odd value.
int32_t byteClass(int32_t c);
