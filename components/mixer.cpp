// The Mixer's construction, prediction and training around the two kernels.
#include "components/mixer.h"

#include "components/mixer_set_kernels.h"

Mixer::Mixer(CodingState& state, int32_t n, int32_t m, int32_t s, int32_t w)
    : state_(state),
      inputSize_((n + 7) & ~7),
      weightSetCount_(m),
      selectorCount_(s),
      inputs_(state.memory, inputSize_),
      weights_(state.memory, static_cast<int64_t>(inputSize_) * m),
      selected_(state.memory, s),
      outputs_(state.memory, s) {
    for (int32_t i = 0; i < s; ++i) outputs_[i] = 2048;
    for (int64_t i = 0; i < static_cast<int64_t>(inputSize_) * m; ++i) weights_[i] = static_cast<int16_t>(w);
    if (s > 1) finalMixer_.reset(new Mixer(state, s, 1, 1, 32767));
}

int32_t Mixer::predict() {
    while (inputCount_ & 7) inputs_[inputCount_++] = 0;
    if (!finalMixer_) {
        outputs_[0] = squash(mixerKernels.dotProduct(inputs_.data(), &weights_[0], inputCount_) >> 8);
        return outputs_[0];
    }
    finalMixer_->train();
    int16_t* sets[kMaxSets];
    int32_t dots[kMaxSets];
    for (int32_t i = 0; i < selectedCount_; ++i) sets[i] = &weights_[static_cast<int64_t>(selected_[i]) * inputSize_];
    if (selectedCount_ > 0) mixerSetKernels.dotProducts(inputs_.data(), sets, selectedCount_, inputCount_, dots);
    for (int32_t i = 0; i < selectedCount_; ++i) {
        outputs_[i] = squash(dots[i] >> 5);
        finalMixer_->add(stretch(outputs_[i]));
    }
    finalMixer_->selectWeightSet(0, 1);
    return finalMixer_->predict();
}

void Mixer::train() {
    if (selectedCount_ > 0) {
        int16_t* sets[kMaxSets];
        int32_t errs[kMaxSets];
        for (int32_t i = 0; i < selectedCount_; ++i) {
            sets[i] = &weights_[static_cast<int64_t>(selected_[i]) * inputSize_];
            errs[i] = ((state_.lastBit << 12) - outputs_[i]) * 7;
        }
        // A set selected twice is trained twice, in order, as the single-set kernel would.
        mixerSetKernels.trainWeightSets(inputs_.data(), sets, selectedCount_, inputCount_, errs);
    }
    selectedCount_ = 0;
    base_ = 0;
    inputCount_ = 0;
}
