// JpegMixing: the last stage of the JPEG prediction step: its own Mixer over a bias and the 19
// contexts' predictions, and two APMs; the result is one input of the main Mixer. JpegBit holds
// what the stage takes for one bit, so that it can run apart from the contexts (on the thread that
// runs the main Mixer, when the models run ahead of it on another).
#pragma once
#include <cstdint>

#include "components/apm.h"
#include "components/mixer.h"
#include "core/coding_state.h"

struct JpegBit {
    static constexpr int32_t kInputs = 20;
    enum Mode : int32_t {
        None = 0,   // the JPEG model did not run this bit
        Train = 1,  // the stage only learns the last bit (the model stopped the image)
        Mix = 2,    // the stage learns the last bit and predicts this one
    };
    int32_t mode = None;
    int32_t at = 0;  // Mix: the main Mixer's input that the stage's result fills
    int32_t coefIndex = 0, mcuPos = 0, apm1Context = 0, apm2Context = 0;
    int16_t inputs[kInputs] = {};
};

class JpegMixing {
public:
    explicit JpegMixing(CodingState& state) : mixer_(state, 32, 800, 4, 0), apm1_(state, 1024), apm2_(state, 65536) {}

    // Learns the last bit (the state's lastBit) on the inputs of the last prediction.
    void train() { mixer_.train(); }
    // After train(): where the JpegBit::kInputs inputs of this bit are to be written.
    int16_t* claimInputs() { return mixer_.claimInputs(JpegBit::kInputs); }
    // After the inputs: the stretched prediction of this bit.
    int32_t predict(int32_t coefIndex, int32_t mcuPos, int32_t apm1Context, int32_t apm2Context) {
        mixer_.selectWeightSet(0, 1);
        mixer_.selectWeightSet(coefIndex, 64);
        mixer_.selectWeightSet(mcuPos, 640);
        const int32_t pr = mixer_.predict();
        const int32_t p1 = apm1_.refine(pr, apm1Context);
        return stretch(apm2_.refine(p1, apm2Context));
    }
    // The whole stage for a bit given apart: learns the last bit and, for JpegBit::Mix, returns
    // the stretched prediction (else 0).
    int32_t run(const JpegBit& bit);
    // The second APM's row of a context, asked for ahead of predict().
    void prefetch(int32_t apm2Context) const { apm2_.prefetch(apm2Context); }

private:
    Mixer mixer_;
    APM apm1_;
    APM apm2_;
};
