// CodingRun: everything one coding run needs, owned in one place: the coding state and history,
// the generator, the predictor with every model, the coder and the segment decoder. Two runs never
// share a byte of state, so they may run on two threads at once; a failed run is destroyed whole.
//
// Per byte and per bit nothing here calls through a pointer to a function: the coder, the
// predictor and the segment decoder are called directly.
#pragma once
#include <cstdint>
#include <memory>

#include "core/arithmetic_coder.h"
#include "core/coding_state.h"
#include "core/memory_stats.h"
#include "lurvik/lurvik.hpp"
#include "models/bit_predictor.h"
#include "models/pipelined_predictor.h"
#include "transforms/segment_framing.h"

class CodingRun final : private ImageNotes {
public:
    // REQUIRES: 0 <= level <= 9. The run's tables are counted in stats (which outlives the run).
    // With threads >= 2, the models run on threads - 1 threads of their own (as many as the
    // level's groups of models allow; level 0 always runs on the calling thread, and decoding
    // does below level 4 or 3 threads); the bytes written or decoded are the same.
    CodingRun(int32_t level, MemoryStats& stats, int32_t threads = 1);
    ~CodingRun();
    CodingRun(const CodingRun&) = delete;
    CodingRun& operator=(const CodingRun&) = delete;

    // Image notes go to events as Event::Kind::Image, tagged with the current entry.
    void setEvents(lurvik::EventSink* events) { events_ = events; }
    void setEntry(size_t entry) { entry_ = entry; }

    // Decoding: makes the tables every bit of the level needs (none at level 0) ahead of the
    // first bit, and the model threads with them. With fillThreads > 1 and no model threads, the
    // pages of the tables made from now on are filled as they are made, on that many threads (at
    // most the processors, and 8), where the run codes `bytes` bytes, enough to touch nearly
    // every page anyway.
    void prepareTables(int32_t fillThreads = 1, int64_t bytes = 0);
    // Where the models run on one thread (at most two threads, or levels 1 to 3), the pages of
    // the tables are filled as prepareTables fills them.
    void startEncoding(ArchiveOutput& out, int32_t fillThreads = 1, int64_t bytes = 0);
    void startDecoding(ArchiveInput& in);

    FORCE_INLINE void encodeByte(int c) {
        if (coder_->stored()) {
            coder_->putRaw(c);
            return;
        }
        if (pipeline_) {
            one_ = static_cast<uint8_t>(c);
            encodeBytes(&one_, 1);
            return;
        }
        state_.byteAhead = c;
        for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
    }
    // Codes n bytes: the same as n calls of encodeByte, in one hand-over to the model thread.
    void encodeBytes(const uint8_t* bytes, size_t n);
    // Whether compression runs its models on threads of their own, and on how many.
    bool pipelined() const { return pipeline_ != nullptr; }
    int32_t modelThreads() const { return pipeline_ ? pipeline_->modelThreads() : 0; }
    // The next byte of the framed stream: decoded from the archive, or, while compressing, read
    // from the block being verified (-1 at its end).
    FORCE_INLINE int decodeByte() {
        if (verifyInput_) return verifyInput_->get();
        if (coder_->stored()) return coder_->getRaw();
        int c = 0;
        if (pipeline_) {
            for (int i = 0; i < 8; ++i) c = 2 * c + codePipelinedBit(0);
            return c;
        }
        for (int i = 0; i < 8; ++i) c = 2 * c + codeBit(0);
        return c;
    }
    // The next byte of the data as it was before framing and transforms.
    FORCE_INLINE int decodeData() {
        Next next{*this};
        return segments_.decode(next);
    }
    void setVerifyInput(ScratchFile* f) { verifyInput_ = f; }
    void flush() { coder_->flush(); }
    bool endedWithStream() const { return coder_->endedWithStream(); }

    CodingState& state() { return state_; }
    int32_t level() const { return state_.level; }
    // Bytes per block: memUnit * 64 (4 MiB at level 0, 2^31 at level 9).
    int64_t blockSize() const { return static_cast<int64_t>(state_.memUnit()) * 64; }

private:
    struct Next {
        CodingRun& run;
        FORCE_INLINE int operator()() { return run.decodeByte(); }
    };
    FORCE_INLINE int codeBit(int y) {
        y = coder_->code(y, pr_);
        state_.lastBit = y;
        pr_ = predictor_.update();
        return y;
    }
    FORCE_INLINE int codePipelinedBit(int y) {
        y = coder_->code(y, pr_);
        pr_ = pipeline_->next(y);
        return y;
    }
    // Starts the model threads (fewer when they cannot be had, but no fewer than the fewest
    // asked for; none on one thread or at level 0).
    void startPipeline(PipelinedPredictor::Feed feed, int32_t fewestModelThreads);
    // The tables made from now on have their pages filled on that many threads (at most the
    // processors, and 8), for a run of `bytes` bytes. REQUIRES: no model thread runs yet.
    void fillTables(int32_t fillThreads, int64_t bytes);
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) override;

    MemoryStats& stats_;
    CodingState state_;
    BitPredictor predictor_;
    SegmentDecoder segments_;
    std::unique_ptr<ArithmeticCoder> coder_;
    int32_t threads_;
    std::unique_ptr<PipelinedPredictor> pipeline_;
    uint8_t one_ = 0;  // the byte of a single encodeByte while pipelined
    ScratchFile* verifyInput_ = nullptr;
    int32_t pr_ = 2048;  // probability that the next bit is 1
    lurvik::EventSink* events_ = nullptr;
    size_t entry_ = 0;
};
