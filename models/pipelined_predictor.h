// PipelinedPredictor: the predictor of a compressing run on two threads. When compressing, every
// bit is known in advance, and no model reads what the main Mixer, the APMs or the coder make of
// it: so a model thread runs the driver over the bytes given to it, ahead of the coder, writing
// each bit's Mixer inputs into a ring of slots; the calling thread mixes them, refines them with
// the APMs and codes the bit. The bytes coded are the same as on one thread, whatever the timing:
// each side only ever sees the other's finished slots, in order.
//
// The models' state is the run's CodingState (read by the model thread only while it works on
// given bytes); the Mixer and APMs have a state of their own that follows the coded bits.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/apm.h"
#include "components/mixer.h"
#include "core/coding_state.h"
#include "models/model_driver.h"

// A count that one thread raises and another waits on: it spins a short while, then sleeps, so
// that a stalled pipeline never keeps a core busy.
class alignas(64) WaitableCount {
public:
    void set(uint64_t v) {
        value_.store(v, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) wake();
    }
    uint64_t get() const { return value_.load(std::memory_order_acquire); }
    // Waits until the count exceeds x or stop is set (true when it exceeds x).
    bool waitAbove(uint64_t x, const std::atomic<bool>& stop);
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

private:
    std::atomic<uint64_t> value_{0};
    std::atomic<int32_t> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

class PipelinedPredictor final : private ImageNotes {
public:
    // Makes the Mixer, the APMs and the ring (counted in state's memory) and starts the model
    // thread; throws std::system_error when no thread can be had. notes receives the image notes
    // from the calling thread, at the bit where one thread would have made them.
    PipelinedPredictor(CodingState& state, ImageNotes* notes);
    ~PipelinedPredictor();
    PipelinedPredictor(const PipelinedPredictor&) = delete;
    PipelinedPredictor& operator=(const PipelinedPredictor&) = delete;

    // Gives the model thread the next n bytes of the stream. REQUIRES: the bytes stay as they are
    // until the calling thread has asked for the probability after their last bit.
    void give(const uint8_t* bytes, size_t n);
    // After bit y was coded: the probability (0..4095) that the next bit is 1. Rethrows what the
    // model thread failed with.
    int32_t next(int32_t y);

    static constexpr uint32_t kSlots = 256;  // bits the model thread may run ahead (32 bytes)

private:
    struct Slot {
        explicit Slot(MemoryStats* stats)
            : inputs(stats, ModelDriver::kInputs, ModelDriver::kSelections) {}
        MixerInputs inputs;
        int32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;  // partial byte and last bytes after the bit
        bool hasNote = false;
        int32_t noteKind = 0, noteWidth = 0, noteHeight = 0, noteSamples = 0;
    };

    void runModels();
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) override;

    CodingState& models_;  // the run's state: the model thread's while bytes are given
    CodingState mixing_;   // lastBit for the Mixer and the APMs
    ImageNotes* notes_;
    APM first_, order1_, order2_, order3_;
    Mixer mixer_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unique_ptr<ModelDriver> driver_;  // made by the model thread at its first bit
    Slot* filling_ = nullptr;               // the slot the model thread writes

    // Bytes given (guarded by the counts: written before given_ is raised).
    const uint8_t* bytes_ = nullptr;
    uint64_t bytesStart_ = 0;  // stream offset of bytes_[0]
    WaitableCount given_;      // bytes given so far
    WaitableCount produced_;   // slots written (slot k predicts bit k; k >= 1)
    WaitableCount trained_;    // slots the Mixer has trained on and released
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
    uint64_t bit_ = 0;       // calling thread: bits coded so far
    uint64_t seen_ = 0;      // calling thread: slots known to be written
    std::thread thread_;
};
