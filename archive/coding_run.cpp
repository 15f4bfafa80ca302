// The run's construction and teardown, and its image notes.
#include "archive/coding_run.h"

#include <system_error>

#include "core/logistic.h"
#include "core/processors.h"

CodingRun::CodingRun(int32_t level, MemoryStats& stats, int32_t threads)
    : stats_(stats), state_(level, &stats), predictor_(state_), threads_(threads) {
    // The logistic tables are shared by every run but count in each run's figure.
    stats_.note(kLogisticTablesCountedBytes);
    state_.notes = this;
    state_.history.setSize(static_cast<int64_t>(state_.memUnit()) * 8);
}

CodingRun::~CodingRun() {
    pipeline_.reset();
    stats_.fillThreads = 1;
    stats_.note(-kLogisticTablesCountedBytes);
}

void CodingRun::startPipeline(PipelinedPredictor::Feed feed, int32_t fewestModelThreads) {
    // threads in all: the calling thread codes, the others run the models. Beyond two, no more
    // threads than processors to run them: a thread that waits for another on its own processor
    // only delays it. A thread that cannot be had means one thread fewer: the bytes are the same.
    int32_t threads = threads_;
    if (threads > 2) {
        const int32_t processors = usableProcessors();
        threads = processors < 2 ? 2 : (processors < threads ? processors : threads);
    }
    // Compressing levels 1 to 3 (one group of models), a third thread runs the Mixer's first layer.
    // Beside groups of models (levels 4 to 9) it did not pay: level 5 on six threads took 1.2
    // times as long with four groups and it as with five groups, and on seven threads, with five
    // groups and it, 1.25 times as long as on six without it.
    const bool levelMixes = state_.level < 4;
    for (int32_t t = threads; t >= 2 && state_.level > 0 && !pipeline_; --t) {
        const bool bytes = feed == PipelinedPredictor::Feed::Bytes;
        const bool mixing = bytes && t >= 3 && levelMixes;
        // Beside five groups of models, a seventh thread takes the last four weight sets of the
        // first layer off the calling thread: level 5 on seven threads took 0.90 of the time of
        // six (coreutils-NEWS, 10 pairs; libcurl 0.90, 6), where the calling thread had been
        // the slowest side (on six threads, without training it took 0.79 of the time).
        const bool sets = bytes && !levelMixes && t >= PipelinedPredictor::kThreadsWithSets;
        const int32_t modelThreads = t - 1 - (mixing ? 1 : 0) - (sets ? 1 : 0);
        if (modelThreads < fewestModelThreads) break;
        try {
            pipeline_.reset(new PipelinedPredictor(state_, state_.notes, modelThreads, feed, mixing, sets));
        } catch (const std::system_error&) {
            pipeline_.reset();
        }
    }
}

void CodingRun::fillTables(int32_t fillThreads, int64_t bytes) {
    // Eight threads back the pages of a level-5 run's tables about seven times as fast as one;
    // more gain little. 64 KiB of input touch nearly every page of every table: filled ahead,
    // they cost no more than that.
    constexpr int32_t kMostFillThreads = 8;
    constexpr int64_t kLeastFilledBytes = int64_t{64} << 10;
    if (fillThreads <= 1 || bytes < kLeastFilledBytes) return;
    const int32_t processors = usableProcessors();
    if (fillThreads > processors) fillThreads = processors;
    stats_.fillThreads = fillThreads < kMostFillThreads ? fillThreads : kMostFillThreads;
}

void CodingRun::startEncoding(ArchiveOutput& out, int32_t fillThreads, int64_t bytes) {
    coder_.reset(new ArithmeticCoder(out, state_.level == 0));
    // One thread makes every table of the models as its first bit comes. Groups of models make
    // theirs on their own threads at once, which backs them as fast (level 5 on six threads on a
    // cold machine took the same time with them filled ahead).
    if (threads_ <= 2 || state_.level < 4) fillTables(fillThreads, bytes);
    startPipeline(PipelinedPredictor::Feed::Bytes, 1);
}

void CodingRun::prepareTables(int32_t fillThreads, int64_t bytes) {
    if (state_.level == 0) return;
    // Decoding meets the model threads at every bit: that can pay only with the models split into
    // groups (levels 4 to 9, two model threads or more, also where the processors or the threads
    // that can be had are fewer than asked). One model thread would overlap no more than the
    // Mixer's training with the models, less than the two hand-overs a bit cost.
    if (!pipeline_ && state_.level >= 4) startPipeline(PipelinedPredictor::Feed::Bits, 2);
    if (pipeline_) {
        pipeline_->prepare();
        return;
    }
    fillTables(fillThreads, bytes);
    predictor_.prepare();
}

void CodingRun::encodeBytes(const uint8_t* bytes, size_t n) {
    if (!pipeline_) {
        for (size_t k = 0; k < n; ++k) encodeByte(bytes[k]);
        return;
    }
    pipeline_->give(bytes, n);
    for (size_t k = 0; k < n; ++k) {
        const int c = bytes[k];
        for (int i = 7; i >= 0; --i) codePipelinedBit((c >> i) & 1);
    }
}

void CodingRun::startDecoding(ArchiveInput& in) {
    coder_.reset(new ArithmeticCoder(in, state_.level == 0));
    state_.byteAhead = -1;  // decoded bytes are not known ahead
}

void CodingRun::imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) {
    if (!events_) return;
    lurvik::Event e;
    e.kind = lurvik::Event::Kind::Image;
    e.entry = entry_;
    e.imageKind = kind == ImageNotes::Jpeg  ? lurvik::Event::ImageKind::Jpeg
                  : kind == ImageNotes::Bmp ? lurvik::Event::ImageKind::Bmp
                                            : lurvik::Event::ImageKind::Tiff;
    e.width = width;
    e.height = height;
    e.samples = samples;
    events_->onEvent(e);  // a note cannot cancel: it comes from inside a bit
}
