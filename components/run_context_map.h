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

    // Completes the previous record with the byte just completed, then makes cx the context. At
    // bitPos 0.
    FORCE_INLINE void set(uint32_t cx) {
        uint8_t* const record = current();
        const int32_t c1 = state_.byteBack(1);
        if (record[0] != 0 && record[1] == c1) {
            if (record[0] < 255) ++record[0];
        } else {
            record[0] = 1;
            record[1] = static_cast<uint8_t>(c1);
        }
        pending_ = true;
        context_ = cx;
        buckets_.prefetch(cx);
    }

    FORCE_INLINE void mix(MixerInputs& m) {
        const uint8_t* const record = current();
        const int32_t count = record[0], b = record[1];
        const int32_t bitPos = state_.bitPos;
        if (((b + 256) >> (8 - bitPos)) == state_.partialByte) {
            const int32_t mag = ilog(count + 1) * 8;
            m.add(((b >> (7 - bitPos)) & 1) ? mag : -mag);
        } else {
            m.add(0);
        }
    }

    // Asks for the bucket group of context cx (a caller that knows the next context ahead).
    FORCE_INLINE void prefetch(uint32_t cx) const { buckets_.prefetch(cx); }

    // The record (count, then byte) of the current context.
    FORCE_INLINE uint8_t* current() {
        if (pending_) {
            pending_ = false;
            current_ = buckets_.find(context_);
        }
        return current_;
    }

private:
    CodingState& state_;
    BH<4> buckets_;
    uint8_t* current_;       // the current context's record, once looked up
    uint32_t context_ = 0;   // the current context
    bool pending_ = false;   // set, not looked up yet
};
