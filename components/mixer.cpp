// The Mixer's construction, prediction and training around the kernels.
//
// predict() resolves the selected weight sets once and keeps them for train(); the kernels are
// chosen when the Mixer is made. The second layer (8 inputs, one set) is computed inline: it
// learns the last bit at the start of the next predict(), as its own train() would.
#include "components/mixer.h"

#include <array>
#include <cstring>

namespace {
// squash(d) for d in -2048..2048 at d + 2048; every d beyond gives the value at the nearer end.
constexpr std::array<int16_t, 4097> makeSquashTable() {
    std::array<int16_t, 4097> table{};
    for (int32_t d = -2048; d <= 2048; ++d) table[static_cast<size_t>(d + 2048)] = static_cast<int16_t>(squash(d));
    return table;
}
constexpr std::array<int16_t, 4097> kSquashTable4097 = makeSquashTable();

// squash(d) by table: two comparisons and a load instead of the interpolation.
FORCE_INLINE int32_t squashByTable(int32_t d) {
    d = d < -2048 ? -2048 : d;
    d = d > 2048 ? 2048 : d;
    return kSquashTable4097[static_cast<size_t>(d + 2048)];
}
}  // namespace

Mixer::Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w)
    : MixerInputs(state.memory, n, s),
      state_(state),
      weightSetCount_(m),
      initialWeight_(w),
      weights_(state.memory, static_cast<int64_t>(inputSize_) * m),
      outputs_(state.memory, s),
      last_(this) {
    setUp(s);
}

Mixer::Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w, External)
    : MixerInputs(state.memory, 0, 0),
      state_(state),
      weightSetCount_(m),
      initialWeight_(w),
      weights_(state.memory, static_cast<int64_t>((n + 7) & ~7) * m),
      outputs_(state.memory, s),
      last_(this) {
    inputSize_ = (n + 7) & ~7;
    selectorCount_ = s;
    setUp(s);
}

void Mixer::setUp(int32_t s) {
    for (int32_t i = 0; i < s; ++i) outputs_[i] = 2048;
    if (initialWeight_ != 0) {  // blocks start zero-filled
        int16_t* w = weights_.data();
        for (int64_t i = 0; i < weights_.size(); ++i) w[i] = static_cast<int16_t>(initialWeight_);
    }
    kernels_ = &mixerSetKernelTable();
    scalarSecondLayer_ = mixerKernels.dotProduct == dotProductScalar;
    if (s > 1) {
        finalMixer_.reset(new Mixer(state_, s, 1, 1, 32767));
    }
}

FORCE_INLINE void Mixer::firstLayer(MixerInputs& in, int32_t st[kSecondLayerInputs]) {
    last_ = &in;
    in.pad();
    const int32_t count = in.inputCount();
    const int16_t* x = in.inputData();
    const int32_t selectedCount = in.selectedCount();
    const int32_t* selected = in.selectedData();
    for (int32_t i = 0; i < selectedCount; ++i) sets_[i] = set(selected[i]);
    setCount_ = selectedCount;
    int32_t dots[kMaxSets];
    if (selectedCount > 0) kernels_->dotProducts[selectedCount](x, sets_, count, dots);
    for (int32_t i = 0; i < selectedCount; ++i) {
        const int32_t p = squashByTable(dots[i] >> 5);
        outputs_[i] = p;
        st[i] = stretch(p);
    }
}

FORCE_INLINE int32_t Mixer::secondLayer(const int32_t st[kSecondLayerInputs], int32_t lastBit) {
    Mixer& f = *finalMixer_;
    int16_t* fx = f.inputData();
    int16_t* fw = f.weights_.data();
    if (f.pending_) {
        const int32_t err = ((lastBit << 12) - f.outputs_[0]) * 7;
#if defined(__x86_64__) || defined(__i386__)
        if (!scalarSecondLayer_) {
            trainWeights8Sse2(fx, fw, err);
        } else
#endif
        {
            trainWeightsScalar(fx, fw, 8, err);
        }
    }
    // The second layer's inputs are kept for its training, but its dot product is taken from the
    // values as given: a 16-byte load of the eight 2-byte stores just made would wait for them to
    // reach the cache. The same sum as dotProductScalar(fx, fw, 8).
    uint32_t sum = 0;
    for (int32_t j = 0; j < 8; j += 2) {
        const int32_t a = st[j], b = st[j + 1];
        fx[j] = static_cast<int16_t>(a);
        fx[j + 1] = static_cast<int16_t>(b);
        const uint32_t pair = static_cast<uint32_t>(a * fw[j]) + static_cast<uint32_t>(b * fw[j + 1]);
        sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
    }
    const int32_t dot = static_cast<int32_t>(sum);
    f.pending_ = true;
    f.outputs_[0] = squashByTable(dot >> 8);
    return f.outputs_[0];
}

int32_t Mixer::predict(MixerInputs& in) {
    if (!finalMixer_) {  // one selector: set 0's output is the prediction
        last_ = &in;
        in.pad();
        const int32_t selectedCount = in.selectedCount();
        for (int32_t i = 0; i < selectedCount; ++i) sets_[i] = set(in.selected(i));
        setCount_ = selectedCount;
        outputs_[0] = squash(mixerKernels.dotProduct(in.inputData(), set(0), in.inputCount()) >> 8);
        return outputs_[0];
    }
    int32_t st[kSecondLayerInputs] = {};
    firstLayer(in, st);
    return secondLayer(st, state_.lastBit);
}

void Mixer::predictFirstLayer(MixerInputs& in, int16_t out[kSecondLayerInputs]) {
    int32_t st[kSecondLayerInputs] = {};
    firstLayer(in, st);
    for (int32_t i = 0; i < kSecondLayerInputs; ++i) out[i] = static_cast<int16_t>(st[i]);
}

int32_t Mixer::predictSecondLayer(const int16_t in[kSecondLayerInputs], int32_t lastBit) {
    int32_t st[kSecondLayerInputs];
    for (int32_t i = 0; i < kSecondLayerInputs; ++i) st[i] = in[i];
    return secondLayer(st, lastBit);
}

void Mixer::train() {
    MixerInputs& in = *last_;
    const int32_t count = in.selectedCount();
    if (UNLIKELY(count != setCount_)) {
        trainAsSelected(in, count);
    } else if (count > 0) {
        int32_t errs[kMaxSets];
        const int32_t target = state_.lastBit << 12;
        // Seven sets (the main Mixer's selections on nearly every bit) in a loop of fixed length,
        // which the compiler turns into a few vector steps.
        constexpr int32_t kUsualCount = 7;
        if (count == kUsualCount) {
            for (int32_t i = 0; i < kUsualCount; ++i) errs[i] = (target - outputs_[i]) * 7;
        } else {
            for (int32_t i = 0; i < count; ++i) errs[i] = (target - outputs_[i]) * 7;
        }
        // A set selected twice is trained twice, in order, as the single-set kernel would.
        kernels_->trainWeightSets[count](in.inputData(), sets_, in.inputCount(), errs);
    }
    setCount_ = 0;
    in.clear();
}

// Sets selected since the last predict (or without one) learn from the outputs held.
void Mixer::trainAsSelected(MixerInputs& in, int32_t count) {
    if (count == 0) return;
    int32_t errs[kMaxSets];
    for (int32_t i = 0; i < count; ++i) {
        sets_[i] = set(in.selected(i));
        errs[i] = ((state_.lastBit << 12) - outputs_[i]) * 7;
    }
    kernels_->trainWeightSets[count](in.inputData(), sets_, in.inputCount(), errs);
}
