// Mixer: combines stretched predictions with weight sets selected by small contexts per bit, and a
// second layer with one fixed weight set that combines the selected sets' outputs.
//
// Per bit: train() (learn the last bit, clear), add() the inputs in their fixed order, select the
// weight sets, predict(). Invariants: selectedCount <= selectorCount, inputCount <= inputSize, and
// after predict() inputCount is a multiple of 8 (zero-filled; zero inputs never change weights).
#pragma once
#include <cstdint>
#include <memory>

#include "components/mixer_inputs.h"
#include "components/mixer_kernels.h"
#include "components/mixer_set_kernels.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/coding_state.h"

class Mixer : public MixerInputs {
public:
    // n inputs (raised to a multiple of 8), m weight sets, s selectors (at most kMaxSets), every
    // weight w. The Mixer holds inputs of its own for predict() and train().
    Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w);
    // The same weights for inputs held elsewhere: predict(inputs) and train() only.
    struct External {};
    Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w, External);

    // Predicts from its own inputs.
    int32_t predict() { return predict(*this); }
    // Predicts from inputs, which must stay as they are until the next train().
    int32_t predict(MixerInputs& inputs);
    // predict() in its two halves, which share nothing, so that two threads may run one each: the
    // first layer writes the selected sets' stretched outputs to st (zeros after them), and train()
    // teaches them the bit (every set learns from its own output, not from the second layer's); the
    // second layer learns lastBit (when it predicted before) and mixes st. REQUIRES: more than one
    // selector.
    static constexpr int32_t kSecondLayerInputs = 8;
    void predictFirstLayer(MixerInputs& inputs, int16_t st[kSecondLayerInputs]);
    int32_t predictSecondLayer(const int16_t st[kSecondLayerInputs], int32_t lastBit);
    // Learns lastBit on the inputs of the last predict, then clears them for the next bit.
    void train();

    int32_t weightSetCount() const { return weightSetCount_; }
    // Asks for the first `inputs` weights of set k ahead of a predict that will select it (they
    // are unchanged). REQUIRES: 0 <= k < weightSetCount.
    FORCE_INLINE void prefetchSet(int32_t k, int32_t inputs) const {
        const char* w = reinterpret_cast<const char*>(weights_.data() + static_cast<int64_t>(k) * inputSize_);
        const int32_t bytes = (inputs < inputSize_ ? inputs : inputSize_) * 2;
        for (int32_t off = 0; off < bytes; off += 64) PREFETCH(w + off);
    }
    const int16_t* weightSet(int32_t k) const { return &weights_[static_cast<int64_t>(k) * inputSize_]; }

private:
    // Every weight starts at the initial weight: the sets are filled when the Mixer is made, so
    // that selecting a set needs no test of whether it was filled (a few milliseconds once, for
    // the main Mixer's 5 MB, against a test and a load at every selection of every bit).
    FORCE_INLINE int16_t* set(int32_t k) { return &weights_[static_cast<int64_t>(k) * inputSize_]; }
    void setUp(int32_t s);
    // The halves of predict(), inlined into it and into predictFirstLayer / predictSecondLayer.
    // st: zeros on entry to firstLayer, which fills the selected sets' entries.
    void firstLayer(MixerInputs& in, int32_t st[kSecondLayerInputs]);
    int32_t secondLayer(const int32_t st[kSecondLayerInputs], int32_t lastBit);
    void trainAsSelected(MixerInputs& in, int32_t count);

    CodingState& state_;
    int32_t weightSetCount_;
    int32_t initialWeight_;
    Array<int16_t, 16> weights_;  // set k at k * inputSize_
    Array<int32_t, 0> outputs_;  // 12-bit output of each selected set at the last predict
    MixerInputs* last_;          // the inputs of the last predict
    // The second layer: a Mixer of one weight set over 8 inputs (the selected sets' stretched
    // outputs, then zeros), run here directly on its arrays; its output is its outputs_[0].
    std::unique_ptr<Mixer> finalMixer_;
    // The kernels, chosen once when the Mixer is made.
    const MixerSetKernelTable* kernels_;
    bool scalarSecondLayer_;
    // What the last predict selected, for the next train(): the sets and their count.
    int16_t* sets_[kMaxSets];
    int32_t setCount_ = 0;
    // Of the second layer's Mixer only: it predicted and has not learned the bit yet (apart from
    // what the first layer writes every bit).
    bool pending_ = false;
};
