// MixerInputs: the inputs of one bit and the weight sets selected for it, as the models hand them
// to a Mixer: added in their fixed order, then read by the Mixer's predict and train.
//
// Invariants: selectedCount <= selectorCount, inputCount <= inputSize; after a Mixer's predict,
// inputCount is a multiple of 8 (zero-filled; zero inputs never change weights).
//
// The ends of both lists are kept as pointers and the running base of the selections as a 64-bit
// value: neither can be the target of a 16- or 32-bit store into the lists, so that a sequence of
// add() or selectWeightSet() calls keeps them in registers instead of reloading them after every
// store.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/platform.h"

class MixerInputs {
public:
    // Room for n inputs (raised to a multiple of 8) and s selections, counted in stats.
    MixerInputs(MemoryStats* stats, int32_t n, int32_t s)
        : inputSize_((n + 7) & ~7),
          selectorCount_(s),
          inputs_(stats, inputSize_),
          selected_(stats, s),
          inputEnd_(inputs_.data()),
          selectedEnd_(selected_.data()) {}
    MixerInputs(const MixerInputs&) = delete;
    MixerInputs& operator=(const MixerInputs&) = delete;

    // REQUIRES: x fits in 16 bits; fewer than inputSize inputs this bit.
    FORCE_INLINE void add(int32_t x) { *inputEnd_++ = static_cast<int16_t>(x); }

    // Hands out the next n input slots to be written directly (a component adding many inputs).
    // REQUIRES: n inputs still fit this bit.
    FORCE_INLINE int16_t* claimInputs(int32_t n) {
        int16_t* p = inputEnd_;
        inputEnd_ += n;
        return p;
    }

    // REQUIRES: 0 <= cx < range; the ranges of one bit stay within the weight sets.
    FORCE_INLINE void selectWeightSet(int32_t cx, int32_t range) {
        *selectedEnd_++ = static_cast<int32_t>(base_ + cx);
        base_ += range;
    }

    // Zero inputs up to the next multiple of 8, as the kernels read them. The group of 8 that holds
    // the end is masked whole, its lanes from the end on cleared (inputs_ is 16-aligned and its
    // size a multiple of 8, so the group lies within the array).
    FORCE_INLINE void pad() {
        const int32_t r = inputCount() & 7;
        if (r == 0) return;
        int16_t* group = inputEnd_ - r;
        const int16_t* keep = kKeepLanes[r];
        for (int32_t i = 0; i < 8; ++i) group[i] = static_cast<int16_t>(group[i] & keep[i]);
        inputEnd_ = group + 8;
    }
    FORCE_INLINE void clear() {
        selectedEnd_ = selected_.data();
        base_ = 0;
        inputEnd_ = inputs_.data();
    }

    int32_t inputSize() const { return inputSize_; }
    int32_t selectorCount() const { return selectorCount_; }
    FORCE_INLINE int32_t inputCount() const { return static_cast<int32_t>(inputEnd_ - inputs_.data()); }
    FORCE_INLINE int32_t selectedCount() const { return static_cast<int32_t>(selectedEnd_ - selected_.data()); }
    int32_t selected(int32_t i) const { return selected_[i]; }
    int16_t input(int32_t i) const { return inputs_[i]; }
    int16_t* inputData() { return inputs_.data(); }
    const int16_t* inputData() const { return inputs_.data(); }
    const int32_t* selectedData() const { return selected_.data(); }

protected:
    // Row r: all ones in the first r lanes of a group, zero in the others.
    alignas(16) static constexpr int16_t kKeepLanes[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       {-1, 0, 0, 0, 0, 0, 0, 0},     {-1, -1, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, 0, 0, 0, 0, 0},    {-1, -1, -1, -1, 0, 0, 0, 0},  {-1, -1, -1, -1, -1, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, 0}};

    int32_t inputSize_;
    int32_t selectorCount_;
    Array<int16_t, 16> inputs_;
    Array<int32_t, 0> selected_;
    int16_t* inputEnd_;      // one past the last input of this bit
    int32_t* selectedEnd_;   // one past the last selection of this bit
    int64_t base_ = 0;       // the first weight set of the next selection's range
};
