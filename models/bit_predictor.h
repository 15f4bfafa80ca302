// BitPredictor: runs the model driver after every coded bit and refines its probability with the
// final refinement's chain of APMs.
//
// Nothing is made until the first coded bit (a level-0 run makes no model at all).
#pragma once
#include <cstdint>
#include <memory>

#include "core/coding_state.h"
#include "models/final_refinement.h"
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
    // The main Mixer with its inputs, made with the driver.
    struct MainMixer {
        explicit MainMixer(CodingState& state)
            : inputs(state.memory, ModelDriver::kInputs, ModelDriver::kSelections),
              mixer(state, ModelDriver::kInputs, ModelDriver::kWeightSets, ModelDriver::kSelections,
                    ModelDriver::kInitialWeight, Mixer::External{}) {}
        MixerInputs inputs;
        Mixer mixer;
    };

    CodingState& cs;
    std::unique_ptr<FinalRefinement> apms;
    std::unique_ptr<ModelDriver> driver;
    std::unique_ptr<MainMixer> main;
};
