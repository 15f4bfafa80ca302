// The two sides of the pipelined predictor and the count they meet on.
#include "models/pipelined_predictor.h"

#include "core/context_hash.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LURVIK_PAUSE() _mm_pause()
#else
#define LURVIK_PAUSE() ((void)0)
#endif

bool WaitableCount::waitAbove(uint64_t x, const std::atomic<bool>& stop) {
    // A few microseconds of spinning: the other side usually delivers within a byte.
    for (int i = 1; i <= 4000; ++i) {
        if (value_.load(std::memory_order_acquire) > x) return true;
        if (stop.load(std::memory_order_acquire)) return false;
        LURVIK_PAUSE();
        // Now and then the processor is offered to another thread: when both sides share one
        // processor, the one waited for runs at once.
        if ((i & 255) == 0) std::this_thread::yield();
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] {
            return value_.load(std::memory_order_seq_cst) > x || stop.load(std::memory_order_seq_cst);
        });
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    return value_.load(std::memory_order_acquire) > x;
}

PipelinedPredictor::PipelinedPredictor(CodingState& state, ImageNotes* notes)
    : models_(state),
      mixing_(state.level, state.memory),
      notes_(notes),
      first_(mixing_, 256),
      order1_(mixing_, 65536),
      order2_(mixing_, 65536),
      order3_(mixing_, 65536),
      mixer_(mixing_, ModelDriver::kInputs, ModelDriver::kWeightSets, ModelDriver::kSelections,
             ModelDriver::kInitialWeight, Mixer::External{}) {
    slots_.reserve(kSlots);
    for (uint32_t k = 0; k < kSlots; ++k) slots_.emplace_back(new Slot(state.memory));
    models_.notes = this;
    try {
        thread_ = std::thread([this] { runModels(); });
    } catch (...) {
        models_.notes = notes_;
        throw;
    }
}

PipelinedPredictor::~PipelinedPredictor() {
    stop_.store(true, std::memory_order_seq_cst);
    given_.wake();
    trained_.wake();
    if (thread_.joinable()) thread_.join();
    models_.notes = notes_;
}

void PipelinedPredictor::give(const uint8_t* bytes, size_t n) {
    bytesStart_ = given_.get();
    bytes_ = bytes;
    given_.set(bytesStart_ + n);
}

void PipelinedPredictor::runModels() {
    try {
        uint64_t position = 0;  // bytes taken
        uint64_t k = 1;         // the slot written next: it predicts bit k
        while (given_.waitAbove(position, stop_)) {
            const int32_t c = bytes_[position - bytesStart_];
            ++position;
            for (int i = 7; i >= 0; --i, ++k) {
                if (k > kSlots && !trained_.waitAbove(k - kSlots - 1, stop_)) return;
                Slot& slot = *slots_[k % kSlots];
                models_.lastBit = (c >> i) & 1;
                models_.update();
                if (!driver_) driver_.reset(new ModelDriver(models_));
                slot.hasNote = false;
                filling_ = &slot;
                driver_->fill(slot.inputs);
                slot.c0 = models_.partialByte;
                slot.c1 = models_.byteBack(1);
                slot.c2 = models_.byteBack(2);
                slot.c3 = models_.byteBack(3);
            }
            // Published once a byte: the calling thread needs a slot at most 8 bits later.
            produced_.set(k - 1);
        }
    } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_seq_cst);
        produced_.wake();
    }
}

void PipelinedPredictor::imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) {
    Slot& s = *filling_;
    s.hasNote = true;
    s.noteKind = kind;
    s.noteWidth = width;
    s.noteHeight = height;
    s.noteSamples = samples;
}

int32_t PipelinedPredictor::next(int32_t y) {
    const uint64_t k = ++bit_;
    mixing_.lastBit = y;
    // The inputs of bit k - 1 learn the bit and their slot goes back to the model thread.
    mixer_.train();
    if ((k & 7) == 1 && k > 1) trained_.set(k - 1);  // released a byte at a time
    if (seen_ < k) {
        if (!produced_.waitAbove(k - 1, failed_)) std::rethrow_exception(failure_);
        seen_ = produced_.get();
    }
    // The slots a few bits ahead, once written, are fetched from the model thread's cache now, so
    // that reading them later does not wait.
    if (seen_ >= k + 8) PREFETCH(slots_[(k + 8) % kSlots].get());
    if (seen_ >= k + 4) {
        const MixerInputs& ahead = slots_[(k + 4) % kSlots]->inputs;
        const char* p = reinterpret_cast<const char*>(ahead.inputData());
        for (int32_t off = 0; off < ahead.inputCount() * 2; off += 64) PREFETCH(p + off);
        PREFETCH(ahead.selectedData());
    }
    Slot& slot = *slots_[k % kSlots];
    if (slot.hasNote && notes_) notes_->imageFound(slot.noteKind, slot.noteWidth, slot.noteHeight, slot.noteSamples);
    const int32_t c0 = slot.c0;
    const uint32_t c1 = static_cast<uint32_t>(slot.c1), c2 = static_cast<uint32_t>(slot.c2),
                   c3 = static_cast<uint32_t>(slot.c3);
    const int32_t cx1 = c0 + 256 * static_cast<int32_t>(c1);
    const int32_t cx2 = static_cast<int32_t>((hash(c1, c2) & 0xFFFF) ^ static_cast<uint32_t>(c0));
    const int32_t cx3 = static_cast<int32_t>((hash(c1, c2, c3) & 0xFFFF) ^ static_cast<uint32_t>(c0));
    order1_.prefetch(cx1);
    order2_.prefetch(cx2);
    order3_.prefetch(cx3);
    const int32_t p0 = mixer_.predict(slot.inputs);
    const int32_t a = first_.refine(p0, c0);
    const int32_t p1 = (p0 + 3 * a) >> 2;
    const int32_t b = order1_.refine(p1, cx1);
    const int32_t c = order2_.refine(p1, cx2);
    const int32_t d = order3_.refine(p1, cx3);
    return (b + 2 * c + d + 2) >> 2;
}
