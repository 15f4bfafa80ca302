// BitPredictor: runs the model driver after every coded bit and refines its probability with a
// chain of four APMs keyed by the partial byte and the last one to three bytes.
#pragma once
#include <cstdint>

struct BitPredictor {
    // The coder's predictor: advances the shared state with lastBit, runs the models and returns the
    // probability (0..4095) that the next bit is 1.
    static int32_t update();
};
