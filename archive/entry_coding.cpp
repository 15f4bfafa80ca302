// compressEntry and decodeEntry.
#include "archive/entry_coding.h"

#include <algorithm>

#include "core/scratch_file.h"
#include "core/source_reader.h"
#include "transforms/segment_framing.h"

namespace {
void encodeLength(CodingRun& run, int64_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) run.encodeByte(static_cast<int>(n >> shift));
}

// The verifying scratch file is the run's input only while a block is checked.
struct VerifyScope {
    CodingRun& run;
    VerifyScope(CodingRun& r, ScratchFile& f) : run(r) { run.setVerifyInput(&f); }
    ~VerifyScope() { run.setVerifyInput(nullptr); }
};
}  // namespace

bool compressEntry(CodingRun& run, ArchiveOutput& out, lurvik::ByteSource& source, int64_t size,
                   MemoryStats& stats, RunEvents& events) {
    SourceReader in(source);
    const int64_t start = out.position();
    events.send(lurvik::Event::Kind::EntryBegin, size);
    const int64_t blockSize = run.blockSize();
    const int64_t entrySize = size;
    int64_t done = 0;
    bool complete = true;
    uint8_t piece[16384];
    // Progress counts framed bytes (the block and its segment headers) from the block's offset.
    auto inputDone = [&](int64_t position) {
        return events.entryBase + (position < entrySize ? position : entrySize);
    };
    while (size > 0) {
        const int64_t n = size < blockSize ? size : blockSize;
        ScratchFile tmp;
        const int64_t blockStart = in.tell();
        encodeSegments(in, tmp, n, &stats);
        tmp.rewind();
        in.seek(blockStart);

        // The framed stream must decode back to the block, with no byte left over.
        int64_t i = 0;
        int c = 0, d = 0;
        {
            VerifyScope verifying(run, tmp);
            for (; i < n; ++i) {
                d = run.decodeData();
                c = in.get();
                if (d != c || c < 0) break;
            }
        }
        if (i == n && tmp.get() < 0) {
            tmp.rewind();
            // In pieces that end at the multiples of 16384 where progress is reported.
            int64_t j = 0;
            for (;;) {
                const size_t want = static_cast<size_t>(16384 - ((done + j) & 16383));
                const size_t got = tmp.read(piece, want);
                if (got == 0) break;
                events.progress(done + j, inputDone(done + j));
                run.encodeBytes(piece, got);
                j += static_cast<int64_t>(got);
            }
        } else {
            if (c < 0) complete = false;
            lurvik::Event e;
            e.kind = lurvik::Event::Kind::TransformFailed;
            e.value = done + i;
            e.input = c;
            e.decoded = d;
            events.send(e);
            run.encodeByte(SegmentType::Plain);
            encodeLength(run, n);
            in.seek(blockStart);
            // A missing byte (the input shrank) is coded as 0xFF, the low 8 bits of -1.
            for (int64_t j = 0; j < n;) {
                const int64_t want = std::min<int64_t>(16384 - ((done + j) & 16383), n - j);
                const size_t got = in.read(piece, static_cast<size_t>(want));
                for (size_t k = got; k < static_cast<size_t>(want); ++k) piece[k] = 0xFF;
                events.progress(done + j, inputDone(done + j));
                run.encodeBytes(piece, static_cast<size_t>(want));
                j += want;
            }
        }
        size -= n;
        done += blockSize;
    }
    events.done = events.entryBase + entrySize;
    events.send(lurvik::Event::Kind::EntryEnd, out.position() - start);
    return complete;
}

namespace {
// Collects decoded bytes and hands them to the sink; stops writing after a refusal.
class PieceWriter {
public:
    explicit PieceWriter(lurvik::ByteSink* sink) : sink_(sink) {}
    FORCE_INLINE void put(int c) { buffer_[used_++] = static_cast<uint8_t>(c); }
    void flush() {
        if (sink_ && used_ > 0 && !sink_->write(buffer_, used_)) sink_ = nullptr;
        used_ = 0;
    }

private:
    lurvik::ByteSink* sink_;
    uint8_t buffer_[16384];
    size_t used_ = 0;
};
}  // namespace

void decodeEntry(CodingRun& run, int64_t size, lurvik::ByteSink* sink, RunEvents& events) {
    events.send(lurvik::Event::Kind::EntryBegin, size);
    PieceWriter piece(sink);
    try {
        for (int64_t i = 0; i < size; ++i) {
            if (i > 0 && (i & 16383) == 0) {
                piece.flush();
                events.progress(i, events.entryBase + i);
            }
            piece.put(run.decodeData());
        }
    } catch (const ArchiveTruncated&) {
        // The bytes decoded so far are kept.
        piece.flush();
        throw;
    }
    piece.flush();
    events.done = events.entryBase + size;
    events.send(lurvik::Event::Kind::EntryEnd, size);
}
