// RecurrenceModel: how long ago the last byte and byte pair occurred, with order-1 and order-2 contexts.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/array.h"
#include "core/coding_state.h"

class RecurrenceModel {
public:
    explicit RecurrenceModel(CodingState& state);
    void mix(MixerInputs& m);

private:
    CodingState& cs;
    ContextMap r1, r2, r3, r4;
    Array<int32_t, 0> byteLastPos;  // bytePos just after the last occurrence of each byte
    Array<int32_t, 0> pairLastPos;  // the same for each pair, older byte in the high 8 bits
};

// The logarithmic bucket of a pair distance d: ilog(d) below 0x10000, ilog(d >> 8) + 128 below
// 0x1000000, ilog(d >> 16) + 256 above.
int32_t pairDistanceBucket(uint32_t d);
