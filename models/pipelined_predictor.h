// PipelinedPredictor: the predictor of a coding run on several threads. When compressing, every
// bit is known in advance, and no model reads what the main Mixer, the APMs or the coder make of
// it: so model threads run the driver over the bytes given to them, ahead of the coder, writing
// each bit's Mixer inputs into rings of slots; the calling thread mixes them, refines them with the
// APMs and codes the bit. When extracting, a bit is known only once the calling thread has decoded
// it: the model threads are fed each bit as it is decoded and meet the calling thread once a bit
// (its Mixer learns the bit while they run). The bytes coded are the same as on one thread,
// whatever the timing: each side only ever sees the others' finished slots, in order.
//
// With one model thread it runs the whole driver on the run's CodingState. With more (levels 4..9)
// the driver is split into groups of whole models (models/model_groups.h): group 0 on the run's
// state, every other group on a state of its own that follows the same bytes; the random draws of
// all groups are settled late, in the order one thread would make them. The calling thread joins
// the groups' inputs of a bit in the driver's order before mixing them.
//
// With a mixing thread as well (bytes given only), the Mixer's first layer runs ahead on it: each
// of its weight sets learns from its own output, never from what follows it, so it too can run
// over known bits. It takes the slots from the model threads and hands the calling thread each
// bit's stretched outputs of the selected sets, over a ring of its own; the calling thread runs
// the second layer, the APMs and the coder.
//
// With a thread for the last weight sets as well (bytes given, the models in groups, no mixing
// thread), the sets from kFirstSetOfSetsThread on are mixed and trained there, over the known bits: a
// set's weights learn only from its own output, so it does not matter which thread runs it, as
// long as one thread always does. That thread joins the slots as the calling thread does and
// hands it each bit's stretched outputs of its sets; the calling thread mixes the other sets,
// merges both in the order of the selections and runs the second layer.
//
// The calling thread can go on alone: the model threads and the mixing or sets thread stop at a
// byte ahead of them all, and from there the calling thread runs their part itself (where it
// finds them losing their processors, kAloneWindow); the groups of a split driver then run each
// bit step by step in the driver's order.
//
// The models' state is the run's CodingState (read by the model threads only while they work on
// given bytes); the Mixer and APMs have a state of their own that follows the coded bits.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/mixer.h"
#include "core/coding_state.h"
#include "models/final_refinement.h"
#include "models/jpeg_mixing.h"
#include "models/model_driver.h"
#include "models/model_groups.h"

class PipelinedPredictor final : private ImageNotes {
public:
    // Where the models learn the bits: the bytes given (compressing), or each bit decoded.
    enum class Feed { Bytes, Bits };

    // Makes the Mixer, the APMs and the rings (counted in state's memory) and starts modelThreads
    // model threads (fewer where the level has fewer groups of models); throws std::system_error
    // when a thread cannot be had (none is left running then). notes receives the image notes
    // from the calling thread, at the bit where one thread would have made them. With Feed::Bits
    // the models learn each bit from next() instead of from give().
    // With mixingThread (Feed::Bytes only), the first layer of the Mixer runs on a thread of its
    // own as well.
    // With setsThread (Feed::Bytes, two groups of models or more, no mixing thread), the first
    // layer's weight sets from kFirstSetOfSetsThread on are mixed and trained on a thread of their own,
    // which runs ahead like the model threads and hands the calling thread their stretched
    // outputs; the calling thread mixes the other sets.
    PipelinedPredictor(CodingState& state, ImageNotes* notes, int32_t modelThreads = 1,
                       Feed feed = Feed::Bytes, bool mixingThread = false, bool setsThread = false);
    ~PipelinedPredictor();
    PipelinedPredictor(const PipelinedPredictor&) = delete;
    PipelinedPredictor& operator=(const PipelinedPredictor&) = delete;

    // Gives the model threads the next n bytes of the stream. REQUIRES: the bytes stay as they are
    // until the calling thread has asked for the probability after their last bit.
    void give(const uint8_t* bytes, size_t n);
    // Feed::Bits: waits until every model thread has made its tables, so that a lack of memory
    // shows before the first bit (rethrown here).
    void prepare();
    // After bit y was coded: the probability (0..4095) that the next bit is 1. Rethrows what a
    // model thread failed with.
    int32_t next(int32_t y);
    // Model threads running.
    int32_t modelThreads() const { return static_cast<int32_t>(groups_.size()); }

    static constexpr uint32_t kSlots = 256;  // bits the model threads may run ahead (32 bytes)
    static constexpr uint64_t kAhead = 4;     // bits ahead whose slots the calling thread fetches
    // Fed a bit at a time, the models write at most one slot ahead of the one mixed (and the Mixer
    // trains on the one before it): a short ring stays in the caches.
    static constexpr uint32_t kFedSlots = 4;
    // Fed a bit at a time, a side waits for the other a few microseconds a bit: one that waits
    // much longer has lost its processor, and sleeps soon rather than keep one from it.
    static constexpr int32_t kFedSpins = 1000;
    // Bits the mixing thread may run ahead of the calling thread.
    static constexpr uint32_t kMixedSlots = 128;
    // With a thread for some of the weight sets: its first set. Only the normal path selects
    // these sets, so they are always mixed and trained by that thread, in the order of the bits.
    static constexpr int32_t kFirstSetOfSetsThread = ModelDriver::kLastFourSelectionsFirstSet;
    static_assert(kFirstSetOfSetsThread >= ModelDriver::kOtherPathsSetsEnd, "a JPEG or image bit mixes here");
    // Threads in all from which a compression at levels 4 to 9 (five groups of models, the
    // calling thread) has that thread as well.
    static constexpr int32_t kThreadsWithSets = 7;
    // The threads get on only while each holds a processor, and where the processors are busy they
    // take far longer than one thread (level 1 beside three busy loops a processor: 2 times as long
    // on two threads, 4.5 times on three; level 5 on two, 5 times, and on four or seven over 4
    // times, when the loops started a second into the run). So the calling thread counts its waits
    // for the others that take longer than WaitableCount::kLongWait: where kAloneLongWaits of them
    // fall within a window of kAloneWindow bits (after the first kAloneFirstWindows), the others
    // stop kAloneLead bytes on (fed bits, at the next byte) and the calling thread runs their part
    // itself from there (goAloneAt). Unloaded, no window had more than one such wait in 24 runs at
    // levels 1, 3 and 5 with one group of models, nor more than two in 12 at level 5 on three to
    // eight threads; beside the busy loops, most had 2 to 32. Fed bits (extracting at levels 4 to
    // 9, three threads or more), the sides meet at every bit and a side that waits long sleeps:
    // unloaded, one window of 8 runs had 4 such waits and the rest at most 2; beside the busy loops
    // (started a second in, level 5 on four threads), the windows that had any had 10 or 20, and
    // there the threads took 1.2 times as long as one thread.
    static constexpr uint64_t kAloneWindow = 8192;
    static constexpr uint64_t kAloneFirstWindows = 8;
    static constexpr int32_t kAloneLongWaits = 4;
    static constexpr int32_t kAloneFedLongWaits = 8;
    static constexpr uint64_t kAloneLead = 64;
    static_assert(kAloneLead > kSlots / 8 + kMixedSlots / 8 + 2, "the stop lies beyond every thread");
    // Asks the model threads and the mixing or sets thread to stop before the given byte of the
    // stream, from whose first bit the calling thread runs their part itself, on the same objects
    // and in the same order: the probabilities stay the same. Does nothing where the calling
    // thread has been asked to already.
    // REQUIRES: byte >= the bytes whose bits next() has been given + kAloneLead (Feed::Bytes),
    // or + 1 (Feed::Bits).
    void goAloneAt(uint64_t byte);

private:
    // An image note for the run's events, as the leading group found it.
    struct Note {
        int32_t kind, width, height, samples;
    };
    // Written by a model thread, read by the calling thread some bits later, which fetches
    // every line of it ahead. What the leading group writes at every bit lies on one line: the
    // ends of the inputs and selections (the last members of MixerInputs), the bytes, and whether
    // a note or the JPEG stage comes. A split driver's groups write where each step's inputs end
    // in the header lanes before the inputs, on the inputs' first line. Each line written moves
    // between two processors once a bit.
    struct alignas(64) Slot {
        static constexpr int32_t kHeaderLanes = 16;
        static_assert(kDriverSteps <= kHeaderLanes, "the steps' ends fit in the header");
        explicit Slot(MemoryStats* stats)
            : inputs(stats, ModelDriver::kInputs, ModelDriver::kSelections, MixerInputs::Header{kHeaderLanes}) {}
        // Split driver: where each group's step ends (index by step), for the slot's writer and
        // for a reader that has the inputs' address.
        int16_t* ends() { return inputs.inputData() - kHeaderLanes; }
        static const int16_t* endsOf(const int16_t* inputs) { return inputs - kHeaderLanes; }
        MixerInputs inputs;
        uint8_t c0 = 0;                   // partial byte after the bit
        uint8_t c1 = 0, c2 = 0, c3 = 0;   // the last bytes
        bool hasNote = false;
        uint8_t jpegMode = JpegBit::None;  // jpeg.mode where it is not None
        Note note = {};
        JpegBit jpeg;  // given bytes: the JPEG model's last stage, run by the calling thread
    };
    // The line that the leading group writes at every bit: the last members of MixerInputs (its
    // last 24 bytes) and the bytes after them, through jpegMode.
    static_assert(sizeof(MixerInputs) - 24 >= 64 && offsetof(Slot, jpegMode) < 128,
                  "the slot's members written every bit lie on its second line");
    // Inputs that one side joins and writes every bit, on lines of their own.
    struct alignas(64) JoinedInputs : MixerInputs {
        using MixerInputs::MixerInputs;
    };
    // One model thread: its state, its driver and its ring.
    struct Group {
        MemoryStats stats;                    // what a group other than 0 makes on its thread
        std::unique_ptr<CodingState> own;     // the state of a group other than 0
        CodingState* state = nullptr;
        std::unique_ptr<GroupLink> link;      // split driver only
        std::unique_ptr<ModelDriver> driver;  // made by the thread at its first bit
        std::vector<std::unique_ptr<Slot>> slots;
        size_t firstSlot = 0;  // where its slots start in slotOf_, inputsOf_ and selectionsOf_
        // Copies the thread reads every bit, on its own lines rather than on the predictor's.
        bool leads = false;  // group 0: it fills the slot's bytes and notes
        bool fed = false;    // Feed::Bits
        uint32_t ringMask = 0;
        // The inputs of the last slot written, as written: the calling thread pads a slot it
        // mixes without joining it.
        int32_t lastInputs = 0;
        uint64_t trained = 0;    // the slots released by the calling thread, as last seen
        bool alone = false;      // run by the calling thread: its slots need not move between caches
        WaitableCount produced;  // slots written (slot k predicts bit k; k >= 1)
        WaitableCount made;      // Feed::Bits: 1 once the driver is made
        std::thread thread;
    };

    // What the mixing thread hands the calling thread for a bit: the first layer's stretched
    // outputs, and the bytes of the bit's slot and whether it has a note. Two bits a line.
    struct alignas(32) Mixed {
        int16_t st[Mixer::kSecondLayerInputs];
        int32_t c0;
        uint8_t c1, c2, c3;
        bool hasNote;
    };

    // One side that runs the first layer over known bits: the calling thread (or the mixing
    // thread), or the thread of the weight sets from kFirstSetOfSetsThread on. Each follows the slots
    // on its own and mixes the weight sets in [setsFrom, setsBelow) of every bit.
    struct alignas(64) FirstLayer {
        Mixer* mixer = nullptr;
        MixerInputs* joined = nullptr;  // split driver: the inputs of the bit mixed
        int32_t setsFrom = 0, setsBelow = INT32_MAX;
        bool leads = true;         // the side that runs the JPEG stage and releases the slots
        uint64_t seen = 0;         // slots known to be written by every group
        int32_t lastCount[kMaxModelGroups] = {};
        uint64_t fetched = 0;      // the last slot fetched ahead
        uint32_t fetchedSum = 0;   // what the loads of fetchAhead read, kept so that they are made
        uint64_t takenSeen = 0;    // a side with a ring of its own: the calling thread's count last seen
        int32_t longWaits = 0;     // its long waits for a slot (WaitableCount::kLongWait)
        bool alone = false;        // run by the calling thread: no slot is fetched ahead
    };

    // The groups of models of a predictor made on state with modelThreads.
    static GroupLayout layoutOf(const CodingState& state, int32_t modelThreads);
    // Whether a predictor made with these arguments has the sets thread: bytes given, the models
    // in groups, no mixing thread.
    static bool runsSetsThread(const CodingState& state, int32_t modelThreads, Feed feed, bool mixingThread,
                               bool setsThread);
    void runModels(Group& group);
    // The loop of a side that mixes on a thread of its own over the bytes given: for each bit k
    // (state's lastBit set to it), once its entry of mixed_ (at) is free, mixBit(k, at, inputs,
    // entry); the entries are published once a byte.
    template <class MixBit>
    void mixGivenBits(FirstLayer& side, CodingState& state, MixBit mixBit);
    void runMixing();
    // The mixing thread's part of bit k: the first layer's outputs and the slot's bytes, into m.
    void mixFirstLayer(uint64_t k, uint32_t at, MixerInputs& in, Mixed& m);
    // Every kAloneWindow bits on the calling thread (bit k starts a byte): where it waited long
    // often, the other threads are asked to stop (goAloneAt).
    void watchStalls(uint64_t k);
    // The calling thread's part of bit k (its value y) once the others stop: at the first bit
    // after their last, it joins them; then it models the bit, and mixes its first layer where
    // the mixing thread would have.
    void runAlone(uint64_t k, int32_t y);
    // The sets thread: mixes the weight sets from kFirstSetOfSetsThread on over the bytes given,
    // into mixed_.
    void runSets();
    // Before a side writes entry k of mixed_: waits until the calling thread has taken the entry
    // kMixedSlots before it. Returns false when halted.
    bool waitForEntry(FirstLayer& side, uint64_t k);
    // Runs the group's models on coded bit k (its value y) and writes slot k: beginModelBit
    // advances the group's state and starts the slot, the driver fills it, endModelBit ends it.
    void modelBit(Group& group, uint64_t k, int32_t y);
    Slot& beginModelBit(Group& group, uint64_t k, int32_t y);
    void endModelBit(Group& group, Slot& slot);
    // The calling thread alone with the models in groups: every group's part of bit k, step by
    // step in the driver's order.
    void modelBitInSteps(uint64_t k, int32_t y);
    // The sets thread's part of bit k: the first layer's outputs of its sets, into m.st.
    void mixSets(uint64_t k, MixerInputs& in, Mixed& m);
    [[noreturn]] void rethrowFailure();
    // Makes the group's processor the owner of slot k's lines ahead of the bit.
    void own(Group& group, uint64_t k);
    // Reads the lines of slot j that the calling thread reads later, of every group.
    void fetchAhead(FirstLayer& side, uint64_t j);
    void fail();
    void halt();
    // Sets halt_ and wakes every thread that may wait, so that each sees it.
    void wakeAllToHalt();
    MixerInputs& join(FirstLayer& side, uint64_t k);
    // The first layer's side of bit k (its state's lastBit holding bit k): the inputs of bit k - 1
    // learn the bit and go back to the model threads, slot k is waited for, the slots after it
    // are fetched ahead, and the JPEG stage runs. Returns the inputs of bit k to mix.
    MixerInputs& takeInputs(FirstLayer& side, uint64_t k);
    // The second layer's side of a bit: its note (if any) goes out, the final refinement takes
    // its bytes, and asks for its rows of the next bit when that is of the same byte (next: its
    // partial byte, 1 when it starts a byte or is not known yet; a new byte's rows wait for its
    // contexts).
    void takeBytes(int32_t c0, int32_t c1, int32_t c2, int32_t c3, const Note* note, int32_t next);
    int32_t nextMixed(uint64_t k, int32_t y);
    void fetchMixed(uint64_t j);
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) override;

    CodingState& models_;  // the run's state: group 0's while bytes are given
    CodingState mixing_;   // lastBit for the Mixer and the APMs
    // With a mixing thread, lastBit for the first layer and the JPEG stage on it.
    std::unique_ptr<CodingState> ahead_;
    ImageNotes* notes_;
    FinalRefinement refinement_;
    Mixer mixer_;
    // The JPEG model's last stage, made at the first bit that runs it: with bytes given, the
    // model threads leave it to the calling thread, whose share of a JPEG bit is the smaller.
    std::unique_ptr<JpegMixing> jpegMixing_;
    // Read by every waiting thread: apart from what the calling thread writes every bit (the
    // Mixer above). So is the layout, which every side that joins the groups' inputs reads.
    alignas(64) std::atomic<bool> halt_{false};
    // The bytes given at which the model thread and the mixing thread stop (see kAloneWindow).
    std::atomic<uint64_t> stopAt_{UINT64_MAX};
    GroupLayout layout_;
    std::unique_ptr<GroupBoard> board_;  // split driver only
    std::vector<std::unique_ptr<Group>> groups_;
    std::unique_ptr<JoinedInputs> joined_;  // split driver: the inputs of the bit mixed
    // The sets thread: its state (lastBit), its Mixer (only those sets of it
    // are used), the inputs it joins.
    std::unique_ptr<CodingState> setsState_;
    std::unique_ptr<Mixer> setsMixer_;
    std::unique_ptr<JoinedInputs> setsJoined_;
    // The calling thread's own copies of what it needs to fetch slots ahead, so that it never
    // reads a line a model thread may be writing just for that: per group and slot the inputs'
    // and selections' addresses, and per group the inputs its last slot held. The addresses never
    // change: the model threads read them too (own()), rather than a slot's own line, which the
    // calling thread has read since and which has mostly left their caches by then.
    std::vector<Slot*> slotOf_;                // [g * slots_ + slot]
    std::vector<const int16_t*> inputsOf_;
    std::vector<const int32_t*> selectionsOf_;
    const Feed feed_;
    const uint32_t slots_;  // per group (a power of 2)
    uint32_t slotMask_;     // slot k of a group is its slot k & slotMask_ (slots_ - 1 until alone)

    // With a mixing thread (or the sets thread, which writes only st): its ring,
    // the bits it has mixed (raised once a byte) and the bits the calling thread has taken
    // (released once a byte).
    Array<Mixed, 64> mixed_;
    Array<Note, 0> mixedNotes_;  // beside the ring, for the bits that have a note
    WaitableCount mixedCount_;
    WaitableCount taken_;
    std::thread mixingThread_;

    // Bytes given (guarded by the counts: written before given_ is raised).
    alignas(64) const uint8_t* bytes_ = nullptr;
    uint64_t bytesStart_ = 0;  // stream offset of bytes_[0]
    WaitableCount given_;      // bytes given so far
    WaitableCount trained_;    // slots the Mixer has trained on and released
    // Feed::Bits: 2k + y once coded bit k (its value y) is known. A model thread waits for bit k
    // only after it has written slot k - 1, which the calling thread needs before it can decode
    // bit k + 1: so the count it sees then is bit k's.
    WaitableCount fed_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;

    // What the calling thread writes every bit, on lines no model thread reads.
    alignas(64) uint64_t bit_ = 0;  // bits coded so far
    // From this bit on, the calling thread runs alone (UINT64_MAX: not asked).
    uint64_t aloneFrom_ = UINT64_MAX;
    uint32_t drawn_ = 0;  // alone with the models in groups: the run's draws so far (a position)
    int32_t longWaitsBefore_ = 0;  // the calling thread's long waits up to the last window
    int32_t mixedLongWaits_ = 0;   // with a mixing or sets thread: the long waits for it
    uint64_t mixedSeen_ = 0;        // with a mixing thread: the bits known to be mixed
    uint64_t mixedFetched_ = 0;     // the last of them fetched ahead
    uint32_t mixedSum_ = 0;

    // What each side that runs the first layer writes every bit, on lines no other thread reads:
    // the calling thread or the mixing thread, and the sets thread.
    FirstLayer first_;
    FirstLayer sets_;

    // The slot group 0 writes, set by its thread every bit: on a line of its own, apart from
    // what the calling thread reads every bit.
    alignas(64) Slot* filling_ = nullptr;
};
