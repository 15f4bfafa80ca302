// PipelinedPredictor: the predictor of a compressing run on several threads. When compressing,
// every bit is known in advance, and no model reads what the main Mixer, the APMs or the coder
// make of it: so model threads run the driver over the bytes given to them, ahead of the coder,
// writing each bit's Mixer inputs into rings of slots; the calling thread mixes them, refines them
// with the APMs and codes the bit. The bytes coded are the same as on one thread, whatever the
// timing: each side only ever sees the others' finished slots, in order.
//
// With one model thread it runs the whole driver on the run's CodingState. With more (levels 4..9)
// the driver is split into groups of whole models (models/model_groups.h): group 0 on the run's
// state, every other group on a state of its own that follows the same bytes; the random draws of
// all groups are settled late, in the order one thread would make them. The calling thread joins
// the groups' inputs of a bit in the driver's order before mixing them.
//
// The models' state is the run's CodingState (read by the model threads only while they work on
// given bytes); the Mixer and APMs have a state of their own that follows the coded bits.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/mixer.h"
#include "core/coding_state.h"
#include "models/final_refinement.h"
#include "models/model_driver.h"
#include "models/model_groups.h"

class PipelinedPredictor final : private ImageNotes {
public:
    // Makes the Mixer, the APMs and the rings (counted in state's memory) and starts modelThreads
    // model threads (fewer where the level has fewer groups of models); throws std::system_error
    // when a thread cannot be had (none is left running then). notes receives the image notes
    // from the calling thread, at the bit where one thread would have made them.
    PipelinedPredictor(CodingState& state, ImageNotes* notes, int32_t modelThreads = 1);
    ~PipelinedPredictor();
    PipelinedPredictor(const PipelinedPredictor&) = delete;
    PipelinedPredictor& operator=(const PipelinedPredictor&) = delete;

    // Gives the model threads the next n bytes of the stream. REQUIRES: the bytes stay as they are
    // until the calling thread has asked for the probability after their last bit.
    void give(const uint8_t* bytes, size_t n);
    // After bit y was coded: the probability (0..4095) that the next bit is 1. Rethrows what a
    // model thread failed with.
    int32_t next(int32_t y);
    // Model threads running.
    int32_t modelThreads() const { return static_cast<int32_t>(groups_.size()); }

    static constexpr uint32_t kSlots = 256;  // bits the model threads may run ahead (32 bytes)
    static constexpr uint64_t kAhead = 4;     // bits ahead whose slots the calling thread fetches

private:
    // Written by a model thread, read by the calling thread some bits later: what it reads
    // first (the ends, the bytes, a note) lies on the first two lines, which it fetches ahead.
    struct alignas(64) Slot {
        explicit Slot(MemoryStats* stats)
            : inputs(stats, ModelDriver::kInputs, ModelDriver::kSelections) {}
        int32_t ends[kDriverSteps] = {};  // split driver: where each step of the group's ends
        int32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;  // partial byte and last bytes after the bit
        bool hasNote = false;
        int32_t noteKind = 0, noteWidth = 0, noteHeight = 0, noteSamples = 0;
        MixerInputs inputs;
    };
    // One model thread: its state, its driver and its ring.
    struct Group {
        MemoryStats stats;                    // what a group other than 0 makes on its thread
        std::unique_ptr<CodingState> own;     // the state of a group other than 0
        CodingState* state = nullptr;
        std::unique_ptr<GroupLink> link;      // split driver only
        std::unique_ptr<ModelDriver> driver;  // made by the thread at its first bit
        std::vector<std::unique_ptr<Slot>> slots;
        WaitableCount produced;  // slots written (slot k predicts bit k; k >= 1)
        std::thread thread;
    };

    void runModels(Group& group);
    // Reads the lines of slot j that the calling thread reads later, of every group.
    void fetchAhead(uint64_t j);
    void fail();
    void halt();
    // Sets halt_ and wakes every thread that may wait, so that each sees it.
    void wakeAllToHalt();
    MixerInputs& join(uint64_t k);
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) override;

    CodingState& models_;  // the run's state: group 0's while bytes are given
    CodingState mixing_;   // lastBit for the Mixer and the APMs
    ImageNotes* notes_;
    FinalRefinement refinement_;
    Mixer mixer_;
    GroupLayout layout_;
    std::atomic<bool> halt_{false};
    std::unique_ptr<GroupBoard> board_;  // split driver only
    std::vector<std::unique_ptr<Group>> groups_;
    std::unique_ptr<MixerInputs> joined_;  // split driver: the inputs of the bit mixed
    // The calling thread's own copies of what it needs to fetch slots ahead, so that it never
    // reads a line a model thread may be writing just for that: per group and slot the inputs'
    // and selections' addresses, and per group the inputs its last slot held.
    std::vector<Slot*> slotOf_;                // [g * kSlots + slot]
    std::vector<const int16_t*> inputsOf_;
    std::vector<const int32_t*> selectionsOf_;
    int32_t lastCount_[kMaxModelGroups] = {};
    uint64_t fetched_ = 0;     // the last slot fetched ahead
    uint32_t fetchedSum_ = 0;  // what the loads of fetchAhead read, kept so that they are made

    // Bytes given (guarded by the counts: written before given_ is raised).
    const uint8_t* bytes_ = nullptr;
    uint64_t bytesStart_ = 0;  // stream offset of bytes_[0]
    WaitableCount given_;      // bytes given so far
    WaitableCount trained_;    // slots the Mixer has trained on and released
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    uint64_t bit_ = 0;   // calling thread: bits coded so far
    uint64_t seen_ = 0;  // calling thread: slots known to be written by every group

    // The slot group 0 writes, set by its thread every bit: on a line of its own, apart from
    // what the calling thread reads every bit.
    alignas(64) Slot* filling_ = nullptr;
};
