// ModelDriver: computes the main Mixer's inputs for every coded bit from all models.
//
// Made at the first coded bit of a run. The models of levels 4..9 are made at the first bit of the
// normal path, the x86 model at the first bit of an x86 segment, so that a run holds only the
// tables it uses.
//
// A driver made with a GroupLink is one group of a split driver (models/model_groups.h): it runs
// only its group's steps, each between the link's beginStep and endStep. Group 0 runs the driver's
// own steps as one driver would and publishes each bit's plan; the others follow the plan.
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
#include "models/model_groups.h"
#include "models/periodic_bit_model.h"
#include "models/recurrence_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "models/x86_model.h"

class ModelDriver {
public:
    // Every model, or (with link) the steps of link's group. With deferJpegMixing, the JPEG
    // model's last stage is left to the caller (JpegModel), who runs it on jpegBit().
    explicit ModelDriver(CodingState& state, GroupLink* link = nullptr, bool deferJpegMixing = false);
    ~ModelDriver();
    // Called once per coded bit, after the state has been advanced: the main Mixer's inputs and
    // weight sets for the next bit, into m (empty on entry). A group adds the inputs of its steps.
    void fill(MixerInputs& m);

    // fill() in three parts, for a split driver's groups run on one thread in the driver's order
    // of steps (each group's slot m): every group's beginSteps (group 0's first: its prefix,
    // order and run steps, and the plan the others read), then each step p after those by the
    // group that runs it (runStep), then every group's endSteps (group 0's selections).
    // REQUIRES: made with a link.
    void beginSteps(MixerInputs& m);
    void runStep(MixerInputs& m, int32_t p);
    void endSteps(MixerInputs& m);

    // deferJpegMixing: the JPEG model's last stage for the bit of the last fill().
    // REQUIRES: the driver runs the first step (it is not a group other than 0).
    const JpegBit& jpegBit() const { return jpeg->bit(); }

    // The main Mixer's shape: inputs, weight sets, selections, initial weight.
    static constexpr int32_t kInputs = 800, kWeightSets = 3088, kSelections = 7, kInitialWeight = 128;
    // Where the weight sets of the normal path's last four selections begin (the ranges before
    // them: 264, 256 and 256), and the end of those that a JPEG or image bit selects from (8 + 256
    // + 256 and 8 + 24 + 32 + 256): every set from the first on is selected only by the normal
    // path, at the same place among its selections.
    static constexpr int32_t kLastFourSelectionsFirstSet = 264 + 256 + 256;
    static constexpr int32_t kOtherPathsSetsEnd = 8 + 256 + 256;

private:
    // What a bit's first steps found that its later steps and its selections read.
    struct BitPath {
        bool normal = false;  // group 0: the normal path, whose selections come last
        bool high = false;    // the levels 4..9 models run
        int32_t matchLenLog = 0, knownOrder = 0, segmentType = 0;
    };
    template <bool kLinked>
    void lead(MixerInputs& m);
    // The segments, the prefix, and on the normal path (true) the order and run steps; otherwise
    // the bit's selections (and, linked, the skipped steps).
    template <bool kLinked>
    bool leadFirstSteps(MixerInputs& m, BitPath* path);
    void selectNormalSets(MixerInputs& m, const BitPath& path);
    void follow(MixerInputs& m);
    // A group other than 0: the bit's plan; true where its steps of the levels 4..9 models run
    // (else they are skipped).
    bool followPlan(MixerInputs& m, BitPath* path);
    // The levels 4..9 models of this driver, made at their first bit.
    void makeHigh();
    // Calls step(p, mix) for each step p of the levels 4..9 models in order, mix running it.
    template <class Step>
    void highSteps(MixerInputs& m, const BitPath& path, Step step);
    template <bool kLinked>
    void mixHigh(MixerInputs& m, const BitPath& path);
    // The group's steps from `from` on, when the bit does not run them.
    void skipSteps(int32_t from, const MixerInputs& m);
    bool runs(int32_t step) const { return (steps_ >> step) & 1; }

    CodingState& cs;
    GroupLink* const link_;
    const uint32_t steps_;  // bit p: this driver runs DriverStep p
    std::unique_ptr<ContextMap> orderMap;
    std::unique_ptr<RunContextMap> runMap1, runMap2, runMap3;
    std::unique_ptr<JpegModel> jpeg;
    std::unique_ptr<MatchModel> match;
    std::unique_ptr<ImageModel> image;
    // The models of levels 4..9, in their calling order.
    bool highMade_ = false;
    std::unique_ptr<SparseModel> sparse;
    std::unique_ptr<DistanceModel> distance;
    std::unique_ptr<PeriodicBitModel> periodic;
    std::unique_ptr<RecurrenceModel> recurrence;
    std::unique_ptr<WordModel> word;
    std::unique_ptr<IndirectModel> indirect;
    std::unique_ptr<X86Model> x86;
    uint32_t orderHash[15] = {};
    int32_t currentSegmentType = 0;
    int32_t segmentBytesLeft = 0;  // payload bytes left; 0 at a type byte, -1..-4 at the length bytes
    int32_t pixelPhase = 0;        // 0..23
    // A group other than 0: the plan of the byte's other bits, from its first bit's.
    int32_t restOfByte_ = -1;
    int32_t byteSegmentType_ = 0;
    BitPath path_;  // between beginSteps and endSteps
};
