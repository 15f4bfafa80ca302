// SparseModel: contexts that skip bytes or keep only some of their bits.
#pragma once
#include <cstdint>
#include <memory>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

// Its five maps are mixed in the order a, c, b, e, d: the near maps (a, c) and the far maps
// (b, e, d) are two steps of the driver, which a split driver may run on two threads; a model
// made for one of the two sets holds only its maps.
class SparseModel {
public:
    enum MapSet : int32_t { kNear = 1, kFar = 2, kBoth = 3 };
    explicit SparseModel(CodingState& state, int32_t maps = kBoth);
    // The inputs of maps a and c. REQUIRES: made with kNear.
    void mixNear(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder);
    // The inputs of maps b, e and d. REQUIRES: made with kFar.
    void mixFar(MixerInputs& m, int32_t matchLenLog);

private:
    // The bytes both map sets' contexts are made of: the last four, and the byte i back in bytes[i].
    struct Recent {
        uint32_t last4;
        uint32_t bytes[11];
    };
    Recent recent() const;

    CodingState& cs;
    std::unique_ptr<ContextMap> map_a, map_b, map_c, map_d;
    std::unique_ptr<ContextMap> map_e;  // only 4 contexts are set per byte
    uint32_t classHistory = 0;          // 3 bits per byte, the newest in the low bits
};

// The class of byte c (0..255) in the class history: 0 even, 1 odd letter, 2 odd punctuation,
// 3 odd white space (09 0B 0D), 4 any other odd value.
int32_t byteClass(int32_t c);
