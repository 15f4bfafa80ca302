// Random: the run's lagged-Fibonacci generator (XOR of the draws 24 and 55 back). It limits the
// growth of high bit-history counts; encoder and decoder make the same draws in the same order,
// so each run owns exactly one and every ContextMap of the run draws from it. The values of the
// next draws are made ahead, a block at a time, so that a map can read what a draw decides before
// it knows whether it draws.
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
    explicit Random(MemoryStats* stats) : counted_(stats, 64 * int64_t{sizeof(uint32_t)}) {
        // The seed words are the values of draws -63 to 0, draw q's at q & 63 of the seed.
        uint32_t seed[64];
        seed[0] = 123456789u;
        seed[1] = 987654321u;
        for (int i = 2; i < 64; ++i) seed[i] = seed[i - 1] * 11u + ((seed[i - 2] * 23u) >> 4);
        for (uint32_t q = 0u - 63u; q != 1u; ++q) ring_[q & kMask] = seed[q & 63u];
    }
    FORCE_INLINE uint32_t next() {
        if (position_ == ahead_) makeAhead();
        ++position_;
        return ring_[position_ & kMask];
    }
    // The value of the draw among the last 64 whose position is i modulo 64 (0 <= i < 64).
    uint32_t word(int i) const {
        return ring_[(position_ - ((position_ - static_cast<uint32_t>(i)) & 63u)) & kMask];
    }
    // Draws made so far (modulo 2^32).
    uint32_t position() const { return position_; }
    // Continues as a generator would that has made `position` draws, the last 64 of them `last`.
    void resumeAt(uint32_t position, const uint32_t* last) {
        for (int j = 0; j < 64; ++j) ring_[(position - 63u + static_cast<uint32_t>(j)) & kMask] = last[j];
        position_ = ahead_ = position;
    }
    // Continues as it would after draws up to `position`, which is not before the current one:
    // the values between are made here where they were not made ahead.
    void advanceTo(uint32_t position) {
        while (static_cast<int32_t>(position - ahead_) > 0) {
            const uint32_t q = ++ahead_;
            const uint32_t v = ring_[(q - 24u) & kMask] ^ ring_[(q - 55u) & kMask];
            ring_[q & kMask] = v;
            zeros_[q & kMask] = static_cast<uint8_t>(v != 0 ? __builtin_ctz(v) : 32);
        }
        position_ = position;
    }
    // Continues from where other stands.
    void copyFrom(const Random& other) {
        const uint32_t p = other.position_;
        for (uint32_t j = 0; j < 64; ++j) ring_[(p - j) & kMask] = other.ring_[(p - j) & kMask];
        position_ = ahead_ = p;
    }

    // For a loop that may draw at any of its steps without a branch on whether it does: the values
    // of at least the next n draws (n <= kMostAhead) are made ahead, so that a step reads what its
    // draw would decide (zeros) and makes the draw or not by counting it (setPosition).
    static constexpr uint32_t kMostAhead = 128;
    FORCE_INLINE void prepare(uint32_t n) {
        if (ahead_ - position_ < n) makeAhead();
    }
    // Indexed by (q & 255) for a draw q made ahead: the trailing zero bits of its value, 32 for 0.
    // A draw decides by whether (value << k) != 0: that is, whether these are fewer than 32 - k.
    const uint8_t* zeros() const { return zeros_; }
    // REQUIRES: position after the current one by no more than the draws made ahead.
    void setPosition(uint32_t position) { position_ = position; }

    // The late draws that take the place of next() in the maps, or null (draws made at once).
    LateDraws* late() const { return late_; }
    void setLate(LateDraws* late) { late_ = late; }

private:
    static constexpr uint32_t kMask = 255;
    // Makes the values of the draws after the current position up to kMostAhead ahead.
    void makeAhead() {
        const uint32_t end = position_ + kMostAhead;
        for (uint32_t q = ahead_ + 1u; q != end + 1u; ++q) {
            const uint32_t v = ring_[(q - 24u) & kMask] ^ ring_[(q - 55u) & kMask];
            ring_[q & kMask] = v;
            zeros_[q & kMask] = static_cast<uint8_t>(v != 0 ? __builtin_ctz(v) : 32);
        }
        ahead_ = end;
    }

    // Counted as a block of 64 words, the values the generator needs; those made ahead only hold
    // what the next draws will return, and are not counted.
    CountedBytes counted_;
    // The values of draws q from position_ - 63 up to ahead_, draw q's at q & kMask.
    uint32_t ring_[kMask + 1] = {};
    uint8_t zeros_[kMask + 1] = {};
    uint32_t position_ = 0;  // draws made
    uint32_t ahead_ = 0;     // the last draw whose value is made
    LateDraws* late_ = nullptr;
};
