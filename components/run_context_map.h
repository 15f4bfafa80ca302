// RunContextMap: for a hashed context, the byte that followed it last time and how many times in a
// row (0 = never completed, up to 255); votes for that byte while the bits so far agree with it.
#pragma once
#include <cstdint>

#include "components/bucket_hash.h"
#include "components/mixer_inputs.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class RunContextMap {
public:
    RunContextMap(CodingState& state, int64_t m) : state_(state), buckets_(state.memory, m / 4) {
        current_ = buckets_.find(0);
    }

    // Completes the previous record with the byte just completed, then looks up cx. At bitPos 0.
    FORCE_INLINE void set(uint32_t cx) {
        const int32_t c1 = state_.byteBack(1);
        if (current_[0] != 0 && current_[1] == c1) {
            if (current_[0] < 255) ++current_[0];
        } else {
            current_[0] = 1;
            current_[1] = static_cast<uint8_t>(c1);
        }
        current_ = buckets_.find(cx);
    }

    FORCE_INLINE void mix(MixerInputs& m) {
        const int32_t count = current_[0], b = current_[1];
        const int32_t bitPos = state_.bitPos;
        if (((b + 256) >> (8 - bitPos)) == state_.partialByte) {
            const int32_t mag = ilog(count + 1) * 8;
            m.add(((b >> (7 - bitPos)) & 1) ? mag : -mag);
        } else {
            m.add(0);
        }
    }

    const uint8_t* current() const { return current_; }

private:
    CodingState& state_;
    BH<4> buckets_;
    uint8_t* current_;  // count, then byte, of the current context's record
};
