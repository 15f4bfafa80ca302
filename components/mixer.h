// Mixer: combines stretched predictions with weight sets selected by small contexts per bit, and a
// second layer with one fixed weight set that combines the selected sets' outputs.
//
// Per bit: train() (learn the last bit, clear), add() the inputs in their fixed order, select the
// weight sets, predict(). Invariants: selectedCount <= selectorCount, inputCount <= inputSize, and
// after predict() inputCount is a multiple of 8 (zero-filled; zero inputs never change weights).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "components/mixer_inputs.h"
#include "components/mixer_kernels.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class Mixer : public MixerInputs {
public:
    // n inputs (raised to a multiple of 8), m weight sets, s selectors, every weight w. The Mixer
    // holds inputs of its own for predict() and train().
    Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w);
    // The same weights for inputs held elsewhere: predict(inputs) and train() only.
    struct External {};
    Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w, External);

    // Predicts from its own inputs.
    int32_t predict() { return predict(*this); }
    // Predicts from inputs, which must stay as they are until the next train().
    int32_t predict(MixerInputs& inputs);
    // Learns lastBit on the inputs of the last predict, then clears them for the next bit.
    void train();

    int32_t weightSetCount() const { return weightSetCount_; }
    const int16_t* weightSet(int32_t k) {
        readySet(k);
        return &weights_[static_cast<int64_t>(k) * inputSize_];
    }

private:
    // Every weight of a set starts at the initial weight; a set is filled with it when first
    // selected, so that a new Mixer costs only the pages of the sets a run selects.
    FORCE_INLINE int16_t* set(int32_t k) {
        readySet(k);
        return &weights_[static_cast<int64_t>(k) * inputSize_];
    }
    FORCE_INLINE void readySet(int32_t k) {
        uint64_t& word = ready_[static_cast<size_t>(k) >> 6];
        const uint64_t bit = uint64_t{1} << (k & 63);
        if (LIKELY(word & bit)) return;
        word |= bit;
        if (initialWeight_ == 0) return;  // blocks start zero-filled
        int16_t* w = &weights_[static_cast<int64_t>(k) * inputSize_];
        for (int32_t i = 0; i < inputSize_; ++i) w[i] = static_cast<int16_t>(initialWeight_);
    }

    CodingState& state_;
    int32_t weightSetCount_;
    int32_t initialWeight_;
    std::vector<uint64_t> ready_;  // bit k: set k holds its weights
    Array<int16_t, 16> weights_;  // set k at k * inputSize_
    Array<int32_t, 0> outputs_;  // 12-bit output of each selected set at the last predict
    MixerInputs* last_;          // the inputs of the last predict
    std::unique_ptr<Mixer> finalMixer_;
};
