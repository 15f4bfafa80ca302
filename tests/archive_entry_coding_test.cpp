// compressEntry and decodeEntry on a CodingRun over memory: an entry whose source ends before its
// recorded size fails the block check, is stored as one plain segment of its recorded length
// padded with 0xFF, and is reported; progress comes at every multiple of 16384 of the framed
// bytes while coding and of the entry's bytes while decoding, between the pieces handed to the
// sink; a sink that refuses bytes does not put the decoding out of step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/coding_run.h"
#include "archive/entry_coding.h"
#include "archive/run_events.h"
#include "core/archive_io.h"
#include "lurvik/lurvik.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = lurvik::Event::Kind;

Bytes letters(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
    return b;
}

// The events of a run, and the pieces written to the sinks, in the order they came.
struct Log : lurvik::EventSink {
    bool onEvent(const lurvik::Event& e) override {
        events.push_back(e);
        order.push_back(e.kind == Kind::Progress ? "progress " + std::to_string(e.value) : "event");
        return true;
    }
    std::vector<const lurvik::Event*> of(Kind kind) const {
        std::vector<const lurvik::Event*> out;
        for (const lurvik::Event& e : events)
            if (e.kind == kind) out.push_back(&e);
        return out;
    }
    std::vector<lurvik::Event> events;
    std::vector<std::string> order;
};

struct LoggingSink : lurvik::ByteSink {
    LoggingSink(Log& l, size_t refuseAfter = SIZE_MAX) : log(l), refuseAfter(refuseAfter) {}
    bool write(const void* data, size_t size) override {
        log.order.push_back("write " + std::to_string(size));
        if (writes++ >= refuseAfter) return false;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    Log& log;
    size_t refuseAfter;  // writes taken before the sink refuses
    size_t writes = 0;
    Bytes bytes;
};

struct Entry {
    Bytes data;      // what the source gives
    int64_t size;    // the size recorded for it
};

// The coded stream of the entries at the level, as a writer makes it after the header; complete
// holds compressEntry's results.
Bytes encode(int32_t level, const std::vector<Entry>& entries, Log& log, std::vector<bool>& complete) {
    MemoryStats stats;
    lurvik::MemorySink sink;
    ArchiveOutput out(sink);
    int64_t total = 0;
    for (const Entry& e : entries) total += e.size;
    RunEvents events(&log, total);
    {
        CodingRun run(level, stats);
        run.startEncoding(out);
        for (size_t k = 0; k < entries.size(); ++k) {
            events.entry = k;
            events.done = events.entryBase;
            lurvik::MemorySource source(entries[k].data.data(), entries[k].data.size());
            complete.push_back(compressEntry(run, out, source, entries[k].size, stats, events));
            events.entryBase += entries[k].size;
        }
        run.flush();
    }
    out.flush();
    return sink.bytes;
}

// Decodes entries of the sizes from stream into the sinks; true when the stream ended where a
// complete one does.
bool decode(int32_t level, const Bytes& stream, const std::vector<int64_t>& sizes,
            const std::vector<lurvik::ByteSink*>& sinks, Log& log) {
    MemoryStats stats;
    lurvik::MemorySource source(stream.data(), stream.size());
    ArchiveInput in(source, 0);
    int64_t total = 0;
    for (int64_t n : sizes) total += n;
    RunEvents events(&log, total);
    CodingRun run(level, stats);
    run.startDecoding(in);
    for (size_t k = 0; k < sizes.size(); ++k) {
        events.entry = k;
        events.done = events.entryBase;
        decodeEntry(run, sizes[k], sinks[k], events);
        events.entryBase += sizes[k];
    }
    return in.countRest() == 0 && run.endedWithStream();
}

TEST(EntryCoding, EntryShorterThanItsRecordedSizeIsStoredAsPaddedPlainSegment) {
    const Bytes data = letters(100);
    Bytes padded = data;
    padded.insert(padded.end(), 50, 0xFF);
    for (int32_t level : {0, 1, 5}) {
        SCOPED_TRACE(level);
        Log log;
        std::vector<bool> complete;
        const Bytes stream = encode(level, {{data, 150}, {letters(30), 30}}, log, complete);
        EXPECT_EQ(complete, (std::vector<bool>{false, true}));
        const auto failed = log.of(Kind::TransformFailed);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0]->entry, 0u);
        EXPECT_EQ(failed[0]->value, 100);
        EXPECT_EQ(failed[0]->input, -1);
        EXPECT_EQ(failed[0]->decoded, -1);
        const auto ends = log.of(Kind::EntryEnd);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0]->done, 150);
        EXPECT_EQ(ends[1]->done, 180);
        EXPECT_EQ(ends[1]->total, 180);
        if (level == 0) {
            // Stored: the plain segment of the recorded length is the archive's bytes.
            EXPECT_EQ(ends[0]->value, 155);
            ASSERT_EQ(stream.size(), 155u + 35u);
            EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), (Bytes{0, 0, 0, 0, 150}));
            EXPECT_EQ(Bytes(stream.begin() + 5, stream.begin() + 155), padded);
        }
        Log decoding;
        lurvik::MemorySink first, second;
        EXPECT_TRUE(decode(level, stream, {150, 30}, {&first, &second}, decoding));
        EXPECT_EQ(first.bytes, padded);
        EXPECT_EQ(second.bytes, letters(30));
    }
}

TEST(EntryCoding, ProgressComesAtMultiplesOf16384OfTheFramedBytes) {
    // 32766 bytes frame as 32771: the last event is at a framed position beyond the entry's size,
    // where the input done stops at the entry's end.
    Log log;
    std::vector<bool> complete;
    encode(0, {{letters(1000), 1000}, {letters(32766), 32766}}, log, complete);
    const auto progress = log.of(Kind::Progress);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0]->entry, 1u);
    EXPECT_EQ(progress[0]->value, 16384);
    EXPECT_EQ(progress[0]->done, 1000 + 16384);
    EXPECT_EQ(progress[1]->value, 32768);
    EXPECT_EQ(progress[1]->done, 1000 + 32766);
    EXPECT_EQ(progress[1]->total, 1000 + 32766);
}

TEST(EntryCoding, DecodingHandsPiecesBetweenTheProgressEvents) {
    const Bytes data = letters(40000);
    Log log;
    std::vector<bool> complete;
    const Bytes stream = encode(1, {{data, 40000}}, log, complete);
    Log decoding;
    LoggingSink sink(decoding);
    EXPECT_TRUE(decode(1, stream, {40000}, {&sink}, decoding));
    EXPECT_EQ(sink.bytes, data);
    EXPECT_EQ(decoding.order, (std::vector<std::string>{"event", "write 16384", "progress 16384", "write 16384",
                                                        "progress 32768", "write 7232", "event"}));
    EXPECT_EQ(decoding.of(Kind::Progress)[1]->done, 32768);
}

TEST(EntryCoding, ARefusingSinkGetsNothingMoreAndTheNextEntryDecodesInStep) {
    const Bytes a = letters(50000), b = letters(3000);
    Log log;
    std::vector<bool> complete;
    const Bytes stream = encode(2, {{a, 50000}, {b, 3000}, {a, 50000}}, log, complete);
    Log decoding;
    LoggingSink refusing(decoding, 1), after(decoding);
    // The first piece is taken, the second refused, and no later one is offered; the entry without
    // a sink is decoded and dropped.
    EXPECT_TRUE(decode(2, stream, {50000, 3000, 50000}, {&refusing, nullptr, &after}, decoding));
    EXPECT_EQ(refusing.writes, 2u);
    EXPECT_EQ(refusing.bytes, Bytes(a.begin(), a.begin() + 16384));
    EXPECT_EQ(after.bytes, a);
}

}  // namespace
