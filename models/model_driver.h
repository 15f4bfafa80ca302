// ModelDriver: computes the main Mixer's inputs for every coded bit from all models.
//
// Made at the first coded bit of a run. The models of levels 4..9 are made at the first bit of the
// normal path, the x86 model at the first bit of an x86 segment, so that a run holds only the
// tables it uses.
#pragma once
#include <cstdint>
#include <memory>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/run_context_map.h"
#include "core/coding_state.h"
#include "models/distance_model.h"
#include "models/image_model.h"
#include "models/indirect_model.h"
#include "models/jpeg_model.h"
#include "models/match_model.h"
#include "models/periodic_bit_model.h"
#include "models/recurrence_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "models/x86_model.h"

class ModelDriver {
public:
    explicit ModelDriver(CodingState& state);
    ~ModelDriver();
    // Called once per coded bit, after the state has been advanced: the main Mixer's inputs and
    // weight sets for the next bit, into m (empty on entry).
    void fill(MixerInputs& m);

    // The main Mixer's shape: inputs, weight sets, selections, initial weight.
    static constexpr int32_t kInputs = 800, kWeightSets = 3088, kSelections = 7, kInitialWeight = 128;

private:
    // The models of levels 4..9, in their calling order.
    struct HighLevelModels {
        explicit HighLevelModels(CodingState& state)
            : sparse(state), distance(state), periodic(state), recurrence(state), word(state), indirect(state) {}
        SparseModel sparse;
        DistanceModel distance;
        PeriodicBitModel periodic;
        RecurrenceModel recurrence;
        WordModel word;
        IndirectModel indirect;
    };

    CodingState& cs;
    ContextMap orderMap;
    RunContextMap runMap1, runMap2, runMap3;
    JpegModel jpeg;
    MatchModel match;
    ImageModel image;
    std::unique_ptr<HighLevelModels> high;
    std::unique_ptr<X86Model> x86;
    uint32_t orderHash[15] = {};
    int32_t currentSegmentType = 0;
    int32_t segmentBytesLeft = 0;  // payload bytes left; 0 at a type byte, -1..-4 at the length bytes
    int32_t pixelPhase = 0;        // 0..23
};
