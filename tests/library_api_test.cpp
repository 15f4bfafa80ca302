// The library through its public interfaces, in memory: two runs on two threads at once write the
// golden archives byte for byte and extract them; names and sizes the header cannot hold are
// refused; listing reads the header alone; truncation, damage after the stream and cancelling are
// reported by status and leave nothing behind for the next run; the C interface does the same
// through its callbacks; and the memory figure per level covers a run that makes every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lurvik/lurvik.h"
#include "lurvik/lurvik.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using lurvik::Status;

// A file of tests/golden/.
Bytes golden(const std::string& rel) {
    std::ifstream f(std::string(LURVIK_GOLDEN_DIR) + "/" + rel, std::ios::binary);
    EXPECT_TRUE(f.is_open()) << rel;
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Input {
    std::string name;  // as stored
    Bytes bytes;
};

// The golden input NAME, stored as NAME.
Input goldenInput(const std::string& name) { return Input{name, golden("inputs/" + name)}; }

struct Created {
    Status status = Status::InternalError;
    Bytes archive;
    int64_t peakMemory = 0;
};

// Writes the archive of the inputs at the level into memory.
Created create(int level, const std::vector<Input>& inputs, lurvik::EventSink* events = nullptr,
               int threads = 1, int fillThreads = 1) {
    lurvik::ArchiveWriter writer(level);
    writer.setThreads(threads);
    writer.setFillThreads(fillThreads);
    std::deque<lurvik::MemorySource> sources;
    for (const Input& in : inputs) {
        sources.emplace_back(in.bytes.data(), in.bytes.size());
        EXPECT_EQ(writer.add(in.name, static_cast<int64_t>(in.bytes.size()), sources.back()), Status::Ok) << in.name;
    }
    lurvik::MemorySink sink;
    Created c;
    c.status = writer.write(sink, events);
    c.archive = std::move(sink.bytes);
    c.peakMemory = writer.peakMemory();
    if (c.status == Status::Ok) {
        EXPECT_EQ(writer.archiveBytes(), static_cast<int64_t>(c.archive.size()));
    }
    return c;
}

// Every entry's bytes, collected in memory.
class Collect : public lurvik::EntryHandler {
public:
    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo& entry) override {
        EXPECT_EQ(index, sinks.size()) << entry.name;
        sinks.emplace_back();
        return &sinks.back();
    }
    std::deque<lurvik::MemorySink> sinks;
};

struct Extracted {
    Status openStatus = Status::InternalError, status = Status::InternalError;
    int level = -1;
    std::vector<lurvik::EntryInfo> entries;
    std::vector<Bytes> data;  // what each entry's sink received
    size_t failedEntry = 0;
    int64_t trailingBytes = 0;
    int64_t peakMemory = 0;
};

// Opens the archive and extracts every entry into memory (or only tests it), on that many threads.
Extracted extract(const Bytes& archive, lurvik::EventSink* events = nullptr, bool testOnly = false, int threads = 1,
                  int fillThreads = 1) {
    lurvik::MemorySource source(archive.data(), archive.size());
    lurvik::ArchiveReader reader;
    reader.setThreads(threads);
    reader.setFillThreads(fillThreads);
    Extracted x;
    x.openStatus = reader.open(source, archive.size());
    x.level = reader.level();
    x.entries = reader.entries();
    if (x.openStatus != Status::Ok) return x;
    Collect collect;
    x.status = testOnly ? reader.test(events) : reader.extract(collect, events);
    for (const lurvik::MemorySink& s : collect.sinks) x.data.push_back(s.bytes);
    x.failedEntry = reader.failedEntry();
    x.trailingBytes = reader.trailingBytes();
    x.peakMemory = reader.peakMemory();
    return x;
}

// The golden set: the entries of tests/golden/L5/set.lurvik's header, with their inputs.
std::vector<Input> goldenSet() {
    const Bytes archive = golden("L5/set.lurvik");
    lurvik::MemorySource source(archive.data(), archive.size());
    lurvik::ArchiveReader reader;
    EXPECT_EQ(reader.open(source, archive.size()), Status::Ok);
    std::vector<Input> set;
    for (const lurvik::EntryInfo& e : reader.entries()) {
        set.push_back(goldenInput(e.name));
        EXPECT_EQ(static_cast<int64_t>(set.back().bytes.size()), e.size) << e.name;
    }
    return set;
}

// An event sink that cancels at the n-th event of the kind.
class CancelAt : public lurvik::EventSink {
public:
    CancelAt(lurvik::Event::Kind kind, int n) : kind_(kind), left_(n) {}
    bool onEvent(const lurvik::Event& e) override {
        ++seen;
        return e.kind != kind_ || --left_ > 0;
    }
    int seen = 0;

private:
    lurvik::Event::Kind kind_;
    int left_;
};

// Every event of a run, as text, in order.
class Record : public lurvik::EventSink {
public:
    bool onEvent(const lurvik::Event& e) override {
        log.push_back(std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.entry) + " " +
                      std::to_string(e.value) + " " + std::to_string(e.width) + "x" + std::to_string(e.height));
        return true;
    }
    std::vector<std::string> log;
};

// With the models on a thread of their own (and at levels 1 to 3 on three threads the mixer's
// first layer on another) the archive is the golden one, and the events (the image notes among
// them) come in the same order at the same places as on one thread.
TEST(LibraryThreads, PipelinedCompressionWritesTheSameBytesAndEvents) {
    const std::vector<Input> set = goldenSet();
    for (int level : {1, 3, 5}) {
        Record one;
        const Created single = create(level, set, &one, 1);
        for (int threads : {2, 3}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(threads) + " threads");
            Record two;
            const Created piped = create(level, set, &two, threads);
            ASSERT_EQ(piped.status, Status::Ok);
            EXPECT_TRUE(piped.archive == golden("L" + std::to_string(level) + "/set.lurvik"));
            EXPECT_TRUE(single.archive == piped.archive);
            EXPECT_EQ(one.log, two.log);
        }
    }
    // Cancelled part-way with the first layer on a thread of its own: it stops cleanly too.
    CancelAt cancelMixing(lurvik::Event::Kind::EntryEnd, 2);
    EXPECT_EQ(create(2, set, &cancelMixing, 3).status, Status::Cancelled);
    // Cancelled part-way on two threads: the run stops cleanly, and the next one is exact.
    CancelAt cancel(lurvik::Event::Kind::EntryEnd, 2);
    EXPECT_EQ(create(5, set, &cancel, 2).status, Status::Cancelled);
    EXPECT_TRUE(create(1, set, nullptr, 2).archive == golden("L1/set.lurvik"));
}

// At levels 4 to 9 the models split into groups on threads of their own, with their random draws
// settled late: every thread count writes the bytes of one thread. The inputs: the golden set (text,
// a JPEG, x86 code, a bitmap) and a stream whose contexts repeat so often that most bit histories
// reach the states that draw, with noise that makes those states read and replaced soon after.
TEST(LibraryThreads, SplitModelsWriteTheBytesOfOneThread) {
    Bytes stress(48 * 1024);
    uint32_t x = 12345;
    for (size_t i = 0; i < stress.size(); ++i) {
        x = x * 1103515245u + 12345u;
        stress[i] = (x >> 28) == 0 ? static_cast<uint8_t>(x >> 20) : static_cast<uint8_t>("abcab\n"[i % 6]);
    }
    struct Case {
        int level;
        bool goldenSet;
        std::vector<int> threads;
    };
    // (From seven threads on, the last weight sets are mixed on a thread of their own as well.)
    const Case cases[] = {{4, true, {3, 7}}, {5, false, {3, 8}}};
    // Cancelled midway with the models split: the run stops cleanly (the runs after it are exact).
    CancelAt cancel(lurvik::Event::Kind::EntryEnd, 2);
    EXPECT_EQ(create(4, goldenSet(), &cancel, 4).status, Status::Cancelled);
    for (const Case& c : cases) {
        const std::vector<Input> inputs = c.goldenSet ? goldenSet() : std::vector<Input>{Input{"stress", stress}};
        // The golden set's archive is the one of one thread.
        const Bytes one = c.goldenSet ? golden("L" + std::to_string(c.level) + "/set.lurvik")
                                      : create(c.level, inputs, nullptr, 1).archive;
        for (int threads : c.threads) {
            SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(threads) + " threads");
            const Created split = create(c.level, inputs, nullptr, threads);
            ASSERT_EQ(split.status, Status::Ok);
            EXPECT_TRUE(split.archive == one);
        }
    }
}

// Decoding with the models on threads of their own gives the files of one thread, with the same
// events (the image notes among them) in the same order, within the memory promised; a stream cut
// short or a cancel stops it the same way, the model threads with it.
TEST(LibraryThreads, ThreadedExtractionDecodesWhatOneThreadDoes) {
    const std::vector<Input> set = goldenSet();
    // Below level 4 and on two threads decoding stays on the calling thread; two groups; five.
    const std::pair<int, std::vector<int>> cases[] = {{1, {3}}, {4, {3}}, {5, {2, 6}}};
    for (const auto& c : cases) {
        const int level = c.first;
        const Bytes archive = golden("L" + std::to_string(level) + "/set.lurvik");
        Record one;
        const Extracted single = extract(archive, &one);
        ASSERT_EQ(single.status, Status::Ok);
        for (int threads : c.second) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(threads) + " threads");
            Record many;
            const Extracted x = extract(archive, &many, false, threads);
            ASSERT_EQ(x.status, Status::Ok);
            ASSERT_EQ(x.data.size(), set.size());
            for (size_t k = 0; k < set.size(); ++k) EXPECT_TRUE(x.data[k] == set[k].bytes) << set[k].name;
            EXPECT_EQ(one.log, many.log);
            EXPECT_GE(lurvik::memoryNeededToExtract(level, threads), static_cast<uint64_t>(x.peakMemory));
        }
    }
    const Bytes archive = golden("L5/set.lurvik");
    const Bytes cut(archive.begin(), archive.begin() + static_cast<long>(archive.size() * 6 / 10));
    const Extracted single = extract(cut), threaded = extract(cut, nullptr, false, 4);
    EXPECT_EQ(threaded.status, Status::Truncated);
    EXPECT_EQ(threaded.failedEntry, single.failedEntry);
    ASSERT_EQ(threaded.data.size(), single.data.size());
    for (size_t k = 0; k < single.data.size(); ++k) EXPECT_TRUE(threaded.data[k] == single.data[k]);
    CancelAt cancel(lurvik::Event::Kind::EntryEnd, 2);
    EXPECT_EQ(extract(archive, &cancel, true, 4).status, Status::Cancelled);
}

TEST(LibraryThreads, TablesFilledAheadCodeWhatOneThreadDoes) {
    // Past the 64 KiB from which the tables' pages are filled ahead, at a level with tables large
    // enough to be filled; on four threads, with the models on the coding thread or beside it.
    Input big{"big", {}};
    for (const Input& in : goldenSet())
        while (big.bytes.size() < (size_t{80} << 10) && !in.bytes.empty())
            big.bytes.insert(big.bytes.end(), in.bytes.begin(), in.bytes.end());
    const Created c = create(2, {big});
    ASSERT_EQ(c.status, Status::Ok);
    for (int threads : {1, 2}) {
        const Created filled = create(2, {big}, nullptr, threads, 4);
        ASSERT_EQ(filled.status, Status::Ok);
        EXPECT_TRUE(filled.archive == c.archive) << threads << " threads";
    }
    const Extracted one = extract(c.archive), filled = extract(c.archive, nullptr, false, 1, 4);
    ASSERT_EQ(filled.status, Status::Ok);
    ASSERT_EQ(filled.data.size(), 1u);
    EXPECT_TRUE(filled.data[0] == big.bytes);
    // The figure counts the tables made, however their pages are backed.
    EXPECT_EQ(filled.peakMemory, one.peakMemory);
}

TEST(LibraryThreads, TwoRunsAtOnceWriteTheGoldenArchivesAndExtractThem) {
    struct Job {
        int level;
        const char* name;
    };
    // Level 1 codes the x86 model's program; level 5 adds every model of levels 4..9 over text,
    // a JPEG and x86 code in one file.
    const Job jobs[2] = {{1, "program.exe"}, {5, "mixed.bin"}};
    Input inputs[2];
    Bytes expected[2];
    for (int k = 0; k < 2; ++k) {
        inputs[k] = goldenInput(jobs[k].name);
        expected[k] = golden("L" + std::to_string(jobs[k].level) + "/" + jobs[k].name + ".lurvik");
    }
    for (int round = 0; round < 3; ++round) {
        Created made[2];
        Extracted back[2];
        std::atomic<int> ready{0};
        auto both = [&](int k, bool creating) {
            // Both threads start their runs together.
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            if (creating)
                made[k] = create(jobs[k].level, {inputs[k]});
            else
                back[k] = extract(expected[k]);
        };
        for (bool creating : {true, false}) {
            ready = 0;
            std::thread first(both, 0, creating), second(both, 1, creating);
            first.join();
            second.join();
        }
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(jobs[k].name) + " round " + std::to_string(round));
            EXPECT_EQ(made[k].status, Status::Ok);
            EXPECT_TRUE(made[k].archive == expected[k]) << made[k].archive.size() << " bytes, golden "
                                                         << expected[k].size();
            EXPECT_EQ(back[k].status, Status::Ok);
            ASSERT_EQ(back[k].data.size(), 1u);
            EXPECT_EQ(back[k].entries[0].name, jobs[k].name);
            EXPECT_TRUE(back[k].data[0] == inputs[k].bytes);
        }
    }
}

TEST(LibraryApi, RoundTripInMemoryKeepsNamesAndBytes) {
    Bytes noise(70000);
    uint32_t x = 1;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const std::vector<Input> inputs = {{"a.txt", {'h', 'i', '\n'}},
                                       {"dir/sub/noise.bin", noise},
                                       {"empty", {}},
                                       {"name with spaces\tand a tab", {'x'}},
                                       {"..x/.../\xC3\xA9", {0, 0x1A, '\r', '\n'}}};
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        const Created c = create(level, inputs);
        ASSERT_EQ(c.status, Status::Ok);
        const Extracted x = extract(c.archive);
        EXPECT_EQ(x.openStatus, Status::Ok);
        EXPECT_EQ(x.status, Status::Ok);
        EXPECT_EQ(x.level, level);
        ASSERT_EQ(x.entries.size(), inputs.size());
        ASSERT_EQ(x.data.size(), inputs.size());
        for (size_t k = 0; k < inputs.size(); ++k) {
            EXPECT_EQ(x.entries[k].name, inputs[k].name);
            EXPECT_EQ(x.entries[k].size, static_cast<int64_t>(inputs[k].bytes.size()));
            EXPECT_TRUE(x.data[k] == inputs[k].bytes) << inputs[k].name;
        }
    }
}

TEST(LibraryApi, AddRefusesWhatTheHeaderCannotHold) {
    const struct {
        std::string name;
        int64_t size;
        Status status;
    } cases[] = {
        {"", 1, Status::UnstorableName},          {"../x", 1, Status::UnstorableName},
        {"/abs", 1, Status::UnstorableName},      {"a\nb", 1, Status::UnstorableName},
        {"a\rb", 1, Status::UnstorableName},      {"a\x1a", 1, Status::UnstorableName},
        {"a/../../x", 1, Status::UnstorableName}, {"C:x", 1, Status::UnstorableName},
        {std::string("a\0b", 3), 1, Status::UnstorableName},
        {"big", lurvik::kMaxEntrySize + 1, Status::TooLarge},
        {"negative", -1, Status::TooLarge},
    };
    const Bytes one = {'1'};
    lurvik::MemorySource source(one.data(), one.size());
    lurvik::ArchiveWriter writer(1);
    for (const auto& c : cases) {
        EXPECT_EQ(writer.add(c.name, c.size, source), c.status) << c.name;
        EXPECT_FALSE(writer.error().empty()) << c.name;
        EXPECT_EQ(lurvik::storableName(c.name), c.status != Status::UnstorableName) << c.name;
    }
    // The largest size is accepted (never read here), and the refused entries are not in the
    // archive: it holds exactly the entry added after them.
    lurvik::ArchiveWriter limit(1);
    EXPECT_EQ(limit.add("max", lurvik::kMaxEntrySize, source), Status::Ok);
    ASSERT_EQ(writer.add("one", 1, source), Status::Ok);
    lurvik::MemorySink sink;
    ASSERT_EQ(writer.write(sink), Status::Ok);
    const Extracted x = extract(sink.bytes);
    ASSERT_EQ(x.entries.size(), 1u);
    EXPECT_EQ(x.entries[0].name, "one");
    EXPECT_EQ(x.data[0], one);
    // One archive per writer; an invalid level fails every call.
    EXPECT_EQ(writer.write(sink), Status::InvalidArgument);
    EXPECT_EQ(writer.add("later", 1, source), Status::InvalidArgument);
    lurvik::ArchiveWriter invalid(10);
    EXPECT_EQ(invalid.add("x", 1, source), Status::InvalidArgument);
    EXPECT_EQ(invalid.write(sink), Status::InvalidArgument);
}

TEST(LibraryListing, OpenReadsLevelAndEntriesWithoutDecoding) {
    const Bytes archive = golden("L5/set.lurvik");
    lurvik::MemorySource source(archive.data(), archive.size());
    lurvik::ArchiveReader reader;
    ASSERT_EQ(reader.open(source, archive.size()), Status::Ok);
    EXPECT_EQ(reader.level(), 5);
    const std::vector<std::pair<std::string, int64_t>> want = {{"text.txt", 16384},   {"photo-420.jpg", 2313},
                                                              {"program.exe", 32768}, {"picture.bmp", 2630},
                                                              {"empty", 0},           {"docs/sub/notes.txt", 2500}};
    ASSERT_EQ(reader.entries().size(), want.size());
    EXPECT_EQ(reader.lineCount(), want.size());
    int64_t total = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(reader.entries()[k].name, want[k].first);
        EXPECT_EQ(reader.entries()[k].size, want[k].second);
        total += want[k].second;
    }
    EXPECT_EQ(reader.totalSize(), total);
    // Only the header's buffers were made: no table of a run (the smallest, the history of a
    // level-0 run, is 512 KiB).
    EXPECT_GT(reader.peakMemory(), 0);
    EXPECT_LT(reader.peakMemory(), 4096);
    // A second open of the same reader is refused.
    EXPECT_EQ(reader.open(source, archive.size()), Status::InvalidArgument);
}

TEST(LibraryListing, ABodyCutShortIsTruncatedAtTheEntryBeingDecoded) {
    const std::vector<Input> set = goldenSet();
    for (const char* level : {"L0", "L5"}) {
        const Bytes archive = golden(std::string(level) + "/set.lurvik");
        const size_t header = static_cast<size_t>(std::find(archive.begin(), archive.end(), 0x1A) - archive.begin()) + 1;
        for (double at : {0.0, 0.3, 0.6, 0.95}) {
            SCOPED_TRACE(std::string(level) + " cut at " + std::to_string(at));
            const size_t cut = header + static_cast<size_t>(at * static_cast<double>(archive.size() - header - 8));
            const Bytes cutArchive(archive.begin(), archive.begin() + static_cast<long>(cut));
            for (bool testOnly : {false, true}) {
                const Extracted x = extract(cutArchive, nullptr, testOnly);
                EXPECT_EQ(x.openStatus, Status::Ok);
                EXPECT_EQ(x.status, Status::Truncated);
                ASSERT_LT(x.failedEntry, set.size());
                if (testOnly) continue;
                // The entries before the one that met the end came out whole; the damaged one
                // holds what was decoded of it. (Opening the coder reads the stream's first bytes
                // on behalf of the first entry: cut there, no entry has begun.)
                ASSERT_EQ(x.data.size(), at == 0.0 && std::string(level) == "L5" ? 0 : x.failedEntry + 1);
                for (size_t k = 0; k < x.failedEntry; ++k) EXPECT_TRUE(x.data[k] == set[k].bytes) << set[k].name;
                if (x.data.size() > x.failedEntry) {
                    EXPECT_LT(x.data[x.failedEntry].size(), set[x.failedEntry].bytes.size());
                }
            }
        }
    }
}

TEST(LibraryListing, AHeaderCutBeforeItsEndMarkIsTruncated) {
    const Bytes archive = golden("L1/set.lurvik");
    const size_t mark = static_cast<size_t>(std::find(archive.begin(), archive.end(), 0x1A) - archive.begin());
    const std::string text(archive.begin(), archive.begin() + static_cast<long>(mark));
    // After the magic line, inside an entry line, after the last line end.
    for (size_t cut : {text.find('\n') + 1, text.find("photo") + 3, mark}) {
        SCOPED_TRACE(cut);
        const Extracted x = extract(Bytes(archive.begin(), archive.begin() + static_cast<long>(cut)));
        EXPECT_EQ(x.openStatus, Status::Truncated);
        EXPECT_EQ(x.level, 1);
    }
    // Cut inside the magic line, it is not an archive at all.
    EXPECT_EQ(extract(Bytes(archive.begin(), archive.begin() + 5)).openStatus, Status::NotAnArchive);
}

TEST(LibraryListing, BytesAfterTheStreamAreAStreamMismatch) {
    for (const char* level : {"L0", "L5"}) {
        SCOPED_TRACE(level);
        Bytes archive = golden(std::string(level) + "/text.txt.lurvik");
        EXPECT_EQ(extract(archive, nullptr, true).status, Status::Ok);
        const char junk[] = "appended junk";
        archive.insert(archive.end(), junk, junk + 13);
        const Extracted x = extract(archive);
        EXPECT_EQ(x.status, Status::StreamMismatch);
        if (std::string(level) == "L0") {
            EXPECT_EQ(x.trailingBytes, 13);
            EXPECT_TRUE(x.data[0] == golden("inputs/text.txt"));
        }
        EXPECT_EQ(extract(archive, nullptr, true).status, Status::StreamMismatch);
    }
}

TEST(LibraryCancel, ACancelledRunReturnsCancelledAndLeavesNothingBehind) {
    const Input text = goldenInput("text.txt");
    const Bytes expected = golden("L5/text.txt.lurvik");
    CancelAt atProgress(lurvik::Event::Kind::Progress, 1);
    const Created cancelled = create(5, {text}, &atProgress);
    EXPECT_EQ(cancelled.status, Status::Cancelled);
    EXPECT_LT(cancelled.archive.size(), expected.size());
    // A new writer in the same process writes the golden bytes, before and after a cancelled
    // extraction.
    EXPECT_TRUE(create(5, {text}).archive == expected);
    CancelAt atEntry(lurvik::Event::Kind::EntryBegin, 1);
    const Extracted stopped = extract(expected, &atEntry);
    EXPECT_EQ(stopped.status, Status::Cancelled);
    EXPECT_EQ(atEntry.seen, 1);
    const Extracted whole = extract(expected);
    EXPECT_EQ(whole.status, Status::Ok);
    EXPECT_TRUE(whole.data.at(0) == text.bytes);
    EXPECT_TRUE(create(5, {text}).archive == expected);
}

// ---- The C interface, over memory through its callbacks ----

struct CBuffer {
    const Bytes* bytes;
};
int64_t readBuffer(void* opaque, uint64_t offset, void* buffer, size_t size) {
    const Bytes& b = *static_cast<CBuffer*>(opaque)->bytes;
    if (offset >= b.size()) return 0;
    const size_t n = size < b.size() - offset ? size : static_cast<size_t>(b.size() - offset);
    std::memcpy(buffer, b.data() + offset, n);
    return static_cast<int64_t>(n);
}
int appendTo(void* opaque, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), p, p + size);
    return 0;
}
// Progress that cancels once done reaches *opaque (a uint64_t).
int stopAt(void* opaque, uint64_t done, uint64_t total) {
    EXPECT_LE(done, total);
    return done >= *static_cast<uint64_t*>(opaque) ? 1 : 0;
}
struct Chosen {
    std::deque<Bytes> bytes;
};
int chooseMemory(void* opaque, size_t index, const char* name, uint64_t size, lurvik_sink* sink) {
    Chosen& c = *static_cast<Chosen*>(opaque);
    EXPECT_EQ(index, c.bytes.size()) << name;
    c.bytes.emplace_back();
    c.bytes.back().reserve(size);
    sink->opaque = &c.bytes.back();
    sink->write = appendTo;
    return 0;
}

TEST(LibraryCApi, CreateListAndExtractInMemory) {
    const std::vector<Input> set = goldenSet();
    std::deque<CBuffer> buffers;
    lurvik_writer* writer = lurvik_writer_new(1);
    ASSERT_NE(writer, nullptr);
    for (const Input& in : set) {
        buffers.push_back(CBuffer{&in.bytes});
        ASSERT_EQ(lurvik_writer_add(writer, in.name.c_str(), in.bytes.size(), lurvik_source{&buffers.back(), readBuffer}),
                  LURVIK_OK)
            << in.name;
    }
    const Bytes one = {1};
    CBuffer oneBuffer{&one};
    EXPECT_EQ(lurvik_writer_add(writer, "../x", 1, lurvik_source{&oneBuffer, readBuffer}), LURVIK_UNSTORABLE_NAME);
    EXPECT_STRNE(lurvik_writer_error(writer), "");
    EXPECT_EQ(lurvik_writer_add(writer, "big", 2147483648u, lurvik_source{&oneBuffer, readBuffer}), LURVIK_TOO_LARGE);
    Bytes archive;
    ASSERT_EQ(lurvik_writer_write(writer, lurvik_sink{&archive, appendTo}), LURVIK_OK) << lurvik_writer_error(writer);
    EXPECT_STREQ(lurvik_writer_error(writer), "");
    lurvik_writer_free(writer);
    EXPECT_TRUE(archive == golden("L1/set.lurvik"));

    CBuffer archiveBuffer{&archive};
    lurvik_reader* reader = nullptr;
    ASSERT_EQ(lurvik_reader_open(&reader, lurvik_source{&archiveBuffer, readBuffer}, archive.size()), LURVIK_OK);
    EXPECT_EQ(lurvik_reader_level(reader), 1);
    ASSERT_EQ(lurvik_reader_count(reader), set.size());
    for (size_t k = 0; k < set.size(); ++k) {
        EXPECT_STREQ(lurvik_reader_name(reader, k), set[k].name.c_str());
        EXPECT_EQ(lurvik_reader_size(reader, k), set[k].bytes.size());
    }
    lurvik_reader_set_threads(reader, 4);  // level 1: decoded on the calling thread all the same
    Chosen chosen;
    ASSERT_EQ(lurvik_reader_extract(reader, chooseMemory, &chosen), LURVIK_OK) << lurvik_reader_error(reader);
    lurvik_reader_free(reader);
    ASSERT_EQ(chosen.bytes.size(), set.size());
    for (size_t k = 0; k < set.size(); ++k) EXPECT_TRUE(chosen.bytes[k] == set[k].bytes) << set[k].name;

    EXPECT_EQ(lurvik_writer_new(10), nullptr);
    EXPECT_EQ(lurvik_writer_new(-1), nullptr);
    EXPECT_EQ(lurvik_memory_needed(5), lurvik::memoryNeeded(5));
    EXPECT_EQ(lurvik_memory_needed(10), 0u);
}

TEST(LibraryCApi, AProgressCallbackReturningNonZeroCancels) {
    const Input text = goldenInput("text.txt");
    CBuffer input{&text.bytes};
    uint64_t stop = 1;  // at the first report
    lurvik_writer* writer = lurvik_writer_new(3);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(lurvik_writer_add(writer, "text.txt", text.bytes.size(), lurvik_source{&input, readBuffer}), LURVIK_OK);
    lurvik_writer_set_progress(writer, stopAt, &stop);
    Bytes partial;
    EXPECT_EQ(lurvik_writer_write(writer, lurvik_sink{&partial, appendTo}), LURVIK_CANCELLED);
    EXPECT_STRNE(lurvik_writer_error(writer), "");
    lurvik_writer_free(writer);

    const Bytes archive = golden("L3/text.txt.lurvik");
    CBuffer archiveBuffer{&archive};
    lurvik_reader* reader = nullptr;
    ASSERT_EQ(lurvik_reader_open(&reader, lurvik_source{&archiveBuffer, readBuffer}, archive.size()), LURVIK_OK);
    lurvik_reader_set_progress(reader, stopAt, &stop);
    Chosen chosen;
    EXPECT_EQ(lurvik_reader_extract(reader, chooseMemory, &chosen), LURVIK_CANCELLED);
    lurvik_reader_free(reader);
    // Progress that never asks to stop lets the same run through.
    stop = UINT64_MAX;
    ASSERT_EQ(lurvik_reader_open(&reader, lurvik_source{&archiveBuffer, readBuffer}, archive.size()), LURVIK_OK);
    lurvik_reader_set_progress(reader, stopAt, &stop);
    EXPECT_EQ(lurvik_reader_test(reader), LURVIK_OK);
    lurvik_reader_free(reader);
}

TEST(LibraryMemory, MemoryNeededCoversARunOfEveryModelWithinOnePercent) {
    const std::vector<Input> set = goldenSet();
    for (int level : {1, 4, 5}) {
        SCOPED_TRACE(level);
        const Created c = create(level, set);
        ASSERT_EQ(c.status, Status::Ok);
        EXPECT_TRUE(c.archive == golden("L" + std::to_string(level) + "/set.lurvik"));
        const double needed = static_cast<double>(lurvik::memoryNeeded(level));
        EXPECT_GE(needed, static_cast<double>(c.peakMemory));
        EXPECT_LE(needed, 1.01 * static_cast<double>(c.peakMemory));
        const Extracted x = extract(c.archive);
        EXPECT_EQ(x.status, Status::Ok);
        EXPECT_GE(needed, static_cast<double>(x.peakMemory));
        EXPECT_LE(needed, 1.01 * static_cast<double>(x.peakMemory));
    }
}

// With threads the figure grows by the rings and the model groups' states; the bound for
// creating covers it at every thread count (and is the one-thread figure for one thread).
TEST(LibraryMemory, MemoryNeededToCreateCoversEveryThreadCount) {
    const std::vector<Input> set = goldenSet();
    EXPECT_EQ(lurvik::memoryNeededToCreate(5, 1), lurvik::memoryNeeded(5));
    EXPECT_EQ(lurvik_memory_needed_to_create(5, 4), lurvik::memoryNeededToCreate(5, 4));
    EXPECT_EQ(lurvik_memory_needed_to_extract(5, 4), lurvik::memoryNeededToExtract(5, 4));
    EXPECT_EQ(lurvik::memoryNeededToCreate(10, 4), 0u);
    for (int level : {1, 4, 5}) {
        for (int threads : {2, 3, 4, 8}) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(threads));
            const Created c = create(level, set, nullptr, threads);
            ASSERT_EQ(c.status, Status::Ok);
            EXPECT_TRUE(c.archive == golden("L" + std::to_string(level) + "/set.lurvik"));
            EXPECT_GE(lurvik::memoryNeededToCreate(level, threads), c.peakMemory);
        }
    }
}

}  // namespace
