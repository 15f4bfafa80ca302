// The Mixer's construction, prediction and training around the two kernels.
#include "components/mixer.h"

#include "components/mixer_set_kernels.h"

Mixer::Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w)
    : MixerInputs(state.memory, n, s),
      state_(state),
      weightSetCount_(m),
      initialWeight_(w),
      ready_(static_cast<size_t>(m + 63) / 64, 0),
      weights_(state.memory, static_cast<int64_t>(inputSize_) * m),
      outputs_(state.memory, s),
      last_(this) {
    for (int32_t i = 0; i < s; ++i) outputs_[i] = 2048;
    if (s > 1) finalMixer_.reset(new Mixer(state, s, 1, 1, 32767));
}

Mixer::Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w, External)
    : MixerInputs(state.memory, 0, 0),
      state_(state),
      weightSetCount_(m),
      initialWeight_(w),
      ready_(static_cast<size_t>(m + 63) / 64, 0),
      weights_(state.memory, static_cast<int64_t>((n + 7) & ~7) * m),
      outputs_(state.memory, s),
      last_(this) {
    inputSize_ = (n + 7) & ~7;
    selectorCount_ = s;
    for (int32_t i = 0; i < s; ++i) outputs_[i] = 2048;
    if (s > 1) finalMixer_.reset(new Mixer(state, s, 1, 1, 32767));
}

int32_t Mixer::predict(MixerInputs& in) {
    last_ = &in;
    in.pad();
    const int32_t count = in.inputCount();
    const int16_t* x = in.inputData();
    if (!finalMixer_) {
        outputs_[0] = squash(mixerKernels.dotProduct(x, set(0), count) >> 8);
        return outputs_[0];
    }
    finalMixer_->train();
    const int32_t selectedCount = in.selectedCount();
    int16_t* sets[kMaxSets];
    int32_t dots[kMaxSets];
    for (int32_t i = 0; i < selectedCount; ++i) sets[i] = set(in.selected(i));
    if (selectedCount > 0) mixerSetKernels.dotProducts(x, sets, selectedCount, count, dots);
    for (int32_t i = 0; i < selectedCount; ++i) {
        outputs_[i] = squash(dots[i] >> 5);
        finalMixer_->add(stretch(outputs_[i]));
    }
    finalMixer_->selectWeightSet(0, 1);
    return finalMixer_->predict();
}

void Mixer::train() {
    MixerInputs& in = *last_;
    const int32_t selectedCount = in.selectedCount();
    if (selectedCount > 0) {
        int16_t* sets[kMaxSets];
        int32_t errs[kMaxSets];
        for (int32_t i = 0; i < selectedCount; ++i) {
            sets[i] = set(in.selected(i));
            errs[i] = ((state_.lastBit << 12) - outputs_[i]) * 7;
        }
        // A set selected twice is trained twice, in order, as the single-set kernel would.
        mixerSetKernels.trainWeightSets(in.inputData(), sets, selectedCount, in.inputCount(), errs);
    }
    in.clear();
}
