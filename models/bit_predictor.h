// BitPredictor: runs the model driver after every coded bit and refines its probability with a
// chain of four APMs keyed by the partial byte and the last one to three bytes.
//
// Nothing is made until the first coded bit (a level-0 run makes no model at all).
#pragma once
#include <cstdint>
#include <memory>

#include "components/apm.h"
#include "core/coding_state.h"
#include "models/model_driver.h"

class BitPredictor {
public:
    explicit BitPredictor(CodingState& state);
    ~BitPredictor();
    BitPredictor(const BitPredictor&) = delete;
    BitPredictor& operator=(const BitPredictor&) = delete;

    // Makes the tables that every coded bit needs now (the lazily made models stay lazy), so that
    // a lack of memory shows before anything is written.
    void prepare();
    // Advances the state with lastBit, runs the models and returns the probability (0..4095) that
    // the next bit is 1.
    int32_t update();

private:
    struct Refinement {
        explicit Refinement(CodingState& state)
            : first(state, 256), order1(state, 65536), order2(state, 65536), order3(state, 65536) {
            first.readyBlock(0);  // all 256 of its contexts
        }
        APM first;
        APM order1;
        APM order2;
        APM order3;
    };

    // The main Mixer with its inputs, made with the driver.
    struct MainMixer {
        explicit MainMixer(CodingState& state)
            : inputs(state.memory, ModelDriver::kInputs, ModelDriver::kSelections),
              mixer(state, ModelDriver::kInputs, ModelDriver::kWeightSets, ModelDriver::kSelections,
                    ModelDriver::kInitialWeight, Mixer::External{}) {}
        MixerInputs inputs;
        Mixer mixer;
    };

    // The contexts of the order-1..3 APMs less the partial byte, which only change with a byte:
    // made (and their blocks of rows readied) at the first bit of every byte.
    void nextByte();

    CodingState& cs;
    int64_t contextsByte_ = -1;  // bytePos (0..2^32 - 1) of the contexts below; -1 before the first
    int32_t order1Base_ = 0;     // 256 * the last byte
    int32_t order2Hash_ = 0;     // the hashed last two bytes, 16 bits
    int32_t order3Hash_ = 0;     // the hashed last three bytes, 16 bits
    std::unique_ptr<Refinement> apms;
    std::unique_ptr<ModelDriver> driver;
    std::unique_ptr<MainMixer> main;
};
