// Mixer: combines stretched predictions with weight sets selected by small contexts per bit, and a
// second layer with one fixed weight set that combines the selected sets' outputs.
//
// Per bit: train() (learn the last bit, clear), add() the inputs in their fixed order, select the
// weight sets, predict(). Invariants: selectedCount <= selectorCount, inputCount <= inputSize, and
// after predict() inputCount is a multiple of 8 (zero-filled; zero inputs never change weights).
#pragma once
#include <cstdint>
#include <memory>

#include "components/mixer_kernels.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class Mixer {
public:
    // n inputs (raised to a multiple of 8), m weight sets, s selectors, every weight w.
    Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w);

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

    int32_t predict();
    void train();

    int32_t inputSize() const { return inputSize_; }
    int32_t weightSetCount() const { return weightSetCount_; }
    int32_t selectorCount() const { return selectorCount_; }
    int32_t inputCount() const { return inputCount_; }
    const int16_t* weightSet(int32_t k) const { return &weights_[static_cast<int64_t>(k) * inputSize_]; }
    int16_t input(int32_t i) const { return inputs_[i]; }

private:
    CodingState& state_;
    int32_t inputSize_;
    int32_t weightSetCount_;
    int32_t selectorCount_;
    Array<int16_t, 16> inputs_;
    Array<int16_t, 16> weights_;  // set k at k * inputSize_
    Array<int32_t, 0> selected_;
    int32_t selectedCount_ = 0;
    int32_t base_ = 0;
    int32_t inputCount_ = 0;
    Array<int32_t, 0> outputs_;  // 12-bit output of each selected set at the last predict
    std::unique_ptr<Mixer> finalMixer_;
};
