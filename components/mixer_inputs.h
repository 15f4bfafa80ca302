// MixerInputs: the inputs of one bit and the weight sets selected for it, as the models hand them
// to a Mixer: added in their fixed order, then read by the Mixer's predict and train.
//
// Invariants: selectedCount <= selectorCount, inputCount <= inputSize; after a Mixer's predict,
// inputCount is a multiple of 8 (zero-filled; zero inputs never change weights).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/platform.h"

class MixerInputs {
public:
    // Room for n inputs (raised to a multiple of 8) and s selections, counted in stats.
    MixerInputs(MemoryStats* stats, int32_t n, int32_t s)
        : inputSize_((n + 7) & ~7), selectorCount_(s), inputs_(stats, inputSize_), selected_(stats, s) {}

    // REQUIRES: x fits in 16 bits; fewer than inputSize inputs this bit.
    FORCE_INLINE void add(int32_t x) { inputs_[inputCount_++] = static_cast<int16_t>(x); }

    // Hands out the next n input slots to be written directly (a component adding many inputs).
    // REQUIRES: n inputs still fit this bit.
    FORCE_INLINE int16_t* claimInputs(int32_t n) {
        int16_t* p = &inputs_[inputCount_];
        inputCount_ += n;
        return p;
    }

    // REQUIRES: 0 <= cx < range; the ranges of one bit stay within the weight sets.
    FORCE_INLINE void selectWeightSet(int32_t cx, int32_t range) {
        selected_[selectedCount_++] = base_ + cx;
        base_ += range;
    }

    // Zero inputs up to the next multiple of 8, as the kernels read them.
    FORCE_INLINE void pad() {
        while (inputCount_ & 7) inputs_[inputCount_++] = 0;
    }
    FORCE_INLINE void clear() {
        selectedCount_ = 0;
        base_ = 0;
        inputCount_ = 0;
    }

    int32_t inputSize() const { return inputSize_; }
    int32_t selectorCount() const { return selectorCount_; }
    int32_t inputCount() const { return inputCount_; }
    int32_t selectedCount() const { return selectedCount_; }
    int32_t selected(int32_t i) const { return selected_[i]; }
    int16_t input(int32_t i) const { return inputs_[i]; }
    int16_t* inputData() { return inputs_.data(); }
    const int16_t* inputData() const { return inputs_.data(); }
    const int32_t* selectedData() const { return selected_.data(); }

protected:
    int32_t inputSize_;
    int32_t selectorCount_;
    Array<int16_t, 16> inputs_;
    Array<int32_t, 0> selected_;
    int32_t selectedCount_ = 0;
    int32_t base_ = 0;
    int32_t inputCount_ = 0;
};
