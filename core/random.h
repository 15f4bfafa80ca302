// Random: the run's lagged-Fibonacci generator (XOR of the draws 24 and 55 back). It limits the
// growth of high bit-history counts; encoder and decoder make the same draws in the same order,
// so each run owns exactly one and every ContextMap of the run draws from it.
#pragma once
#include <cstdint>

#include "core/array.h"

class Random {
public:
    explicit Random(MemoryStats* stats) : words_(stats, 64) {
        words_[0] = 123456789u;
        words_[1] = 987654321u;
        for (int i = 2; i < 64; ++i) words_[i] = words_[i - 1] * 11u + ((words_[i - 2] * 23u) >> 4);
    }
    FORCE_INLINE uint32_t next() {
        ++position_;
        const uint32_t v = words_[(position_ - 24) & 63] ^ words_[(position_ - 55) & 63];
        words_[position_ & 63] = v;
        return v;
    }
    uint32_t word(int i) const { return words_[i]; }

private:
    Array<uint32_t, 0> words_;
    uint32_t position_ = 0;  // draws made; only the low 6 bits matter
};
