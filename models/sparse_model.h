// SparseModel: contexts that skip bytes or keep only some of their bits.
#pragma once
#include <cstdint>
#include <memory>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

// Its five maps are mixed in the order a, c, b, e, d, each a step of the driver of its own, which
// a split driver may run on different threads; a model made for some of the maps holds only those.
class SparseModel {
public:
    enum Maps : int32_t { kA = 1, kC = 2, kB = 4, kE = 8, kD = 16, kAll = 31 };
    explicit SparseModel(CodingState& state, int32_t maps = kAll);
    // The inputs of one map, called every bit in the order above for the maps held. REQUIRES:
    // made with that map.
    void mixA(MixerInputs& m);
    void mixC(MixerInputs& m, int32_t matchLenLog, int32_t knownOrder);
    void mixB(MixerInputs& m);
    void mixE(MixerInputs& m);
    void mixD(MixerInputs& m, int32_t matchLenLog);

private:
    // The bytes the maps' contexts are made of: the last four, and the byte i back in bytes[i].
    struct Recent {
        uint32_t last4;
        uint32_t bytes[11];
    };
    Recent recent() const;
    // The same for the byte after the current one, c: the current byte is then the byte 1 back.
    Recent recentAfter(uint32_t c) const;

    CodingState& cs;
    std::unique_ptr<ContextMap> map_a, map_b, map_c, map_d;
    std::unique_ptr<ContextMap> map_e;  // only 4 contexts are set per byte
    uint32_t classHistory = 0;          // 3 bits per byte, the newest in the low bits
};

// The class of byte c (0..255) in the class history: 0 even, 1 odd letter, 2 odd punctuation,
// 3 odd white space (09 0B 0D), 4 any other odd value.
int32_t byteClass(int32_t c);
