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
          begin_(inputs_.data()),
          inputEnd_(begin_),
          selectedEnd_(selected_.data()) {}
    // The same with `lanes` header lanes before the inputs (a multiple of 8 below 32), the first
    // of them at the start of a 64-byte line: a writer on one thread keeps there what a reader on
    // another needs before the inputs, so that it comes on the inputs' first line.
    struct Header {
        int32_t lanes;
    };
    MixerInputs(MemoryStats* stats, int32_t n, int32_t s, Header header)
        : inputSize_((n + 7) & ~7),
          selectorCount_(s),
          inputs_(stats, inputSize_ + header.lanes + 24),
          selected_(stats, s),
          begin_(inputs_.data() + lanesToLine(inputs_.data()) + header.lanes),
          inputEnd_(begin_),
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
    // the end is masked whole, its lanes from the end on cleared (the inputs begin 16-aligned,
    // a multiple of 8 lanes into their array, whose size is a multiple of 8, so the group lies
    // within the array).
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
        inputEnd_ = begin_;
    }

    int32_t inputSize() const { return inputSize_; }
    int32_t selectorCount() const { return selectorCount_; }
    FORCE_INLINE int32_t inputCount() const { return static_cast<int32_t>(inputEnd_ - begin_); }
    FORCE_INLINE int32_t selectedCount() const { return static_cast<int32_t>(selectedEnd_ - selected_.data()); }
    int32_t selected(int32_t i) const { return selected_[i]; }
    int16_t input(int32_t i) const { return begin_[i]; }
    int16_t* inputData() { return begin_; }
    const int16_t* inputData() const { return begin_; }
    const int32_t* selectedData() const { return selected_.data(); }

protected:
    // The lanes from p (16-aligned) to the next 64-byte line: 0, 8, 16 or 24.
    static int32_t lanesToLine(const int16_t* p) {
        return static_cast<int32_t>(((64u - (reinterpret_cast<uintptr_t>(p) & 63u)) & 63u) / 2);
    }
    // Row r: all ones in the first r lanes of a group, zero in the others.
    alignas(16) static constexpr int16_t kKeepLanes[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       {-1, 0, 0, 0, 0, 0, 0, 0},     {-1, -1, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, 0, 0, 0, 0, 0},    {-1, -1, -1, -1, 0, 0, 0, 0},  {-1, -1, -1, -1, -1, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, 0}};

    int32_t inputSize_;
    int32_t selectorCount_;
    Array<int16_t, 16> inputs_;
    Array<int32_t, 0> selected_;
    int16_t* begin_;         // the first input
    int16_t* inputEnd_;      // one past the last input of this bit
    int32_t* selectedEnd_;   // one past the last selection of this bit
    int64_t base_ = 0;       // the first weight set of the next selection's range
};
