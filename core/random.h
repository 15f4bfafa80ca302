// Random: the run's lagged-Fibonacci generator (XOR of the draws 24 and 55 back). It limits the
// growth of high bit-history counts; encoder and decoder make the same draws in the same order,
// so each run owns exactly one and every ContextMap of the run draws from it.
//
// When the maps of a compression run in groups on threads of their own, each group's state holds
// a copy of the generator and the group's late draws (components/late_draws.h): its maps then
// record their draws there instead, and the values are taken from the copy by the draws' indices.
#pragma once
#include <cstdint>

#include "core/array.h"

class LateDraws;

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
    // Draws made so far (modulo 2^32): the value of draw p (from 1) is words_[p & 63] until draw
    // p + 64 overwrites it.
    uint32_t position() const { return position_; }
    // Continues as a generator would that has made `position` draws, the last 64 of them `last`.
    void resumeAt(uint32_t position, const uint32_t* last) {
        for (int j = 0; j < 64; ++j) words_[(position - 63u + static_cast<uint32_t>(j)) & 63u] = last[j];
        position_ = position;
    }
    // Continues from where other stands.
    void copyFrom(const Random& other) {
        for (int i = 0; i < 64; ++i) words_[i] = other.words_[i];
        position_ = other.position_;
    }
    // The late draws that take the place of next() in the maps, or null (draws made at once).
    LateDraws* late() const { return late_; }
    void setLate(LateDraws* late) { late_ = late; }

private:
    Array<uint32_t, 0> words_;
    uint32_t position_ = 0;  // draws made; only the low 6 bits matter
    LateDraws* late_ = nullptr;
};
