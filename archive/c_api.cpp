// The C interface over the C++ one: handles own a writer or reader with the callbacks' adapters;
// no exception leaves a function.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/run_events.h"
#include "lurvik/lurvik.h"
#include "lurvik/lurvik.hpp"

namespace {

// Copies the callback struct but not what opaque points to, which must stay valid as long as the
// adapter is read through.
class CallbackSource : public lurvik::ByteSource {
public:
    explicit CallbackSource(lurvik_source s) : s_(s) {}
    int64_t readAt(uint64_t offset, void* buffer, size_t size) override {
        return s_.read_at(s_.opaque, offset, buffer, size);
    }

private:
    lurvik_source s_;
};

class CallbackSink : public lurvik::ByteSink {
public:
    explicit CallbackSink(lurvik_sink s) : s_(s) {}
    bool write(const void* data, size_t size) override { return s_.write(s_.opaque, data, size) == 0; }

private:
    lurvik_sink s_;
};

// Passes two kinds of event on to the C callback, Progress and EntryEnd; for the others, or with
// no callback set, it answers true so the run goes on. A non-zero return from the callback becomes
// false.
class ProgressEvents : public lurvik::EventSink {
public:
    bool onEvent(const lurvik::Event& e) override {
        if (!progress) return true;
        if (e.kind != lurvik::Event::Kind::Progress && e.kind != lurvik::Event::Kind::EntryEnd) return true;
        return progress(opaque, static_cast<uint64_t>(e.done), static_cast<uint64_t>(e.total)) == 0;
    }
    lurvik_progress_fn progress = nullptr;
    void* opaque = nullptr;
};

// Converts by number, as lurvik_status_string() does in the other direction, so both enumerations
// must give each status the same value.
lurvik_status toC(lurvik::Status s) { return static_cast<lurvik_status>(static_cast<int>(s)); }

// Runs call, which returns a lurvik::Status, so that no exception leaves the C interface: error
// becomes what errorText() says after a failure and "" after success. A failed allocation is
// LURVIK_OUT_OF_MEMORY; anything else thrown, LURVIK_INTERNAL_ERROR. (Both texts are short enough
// to be assigned without allocating.)
template <class Call, class ErrorText>
lurvik_status guarded(std::string& error, Call call, ErrorText errorText) {
    try {
        const lurvik::Status s = call();
        // The C++ object keeps the message of an earlier failure even after a later call succeeds;
        // clearing the handle's own copy here keeps a stale message from showing.
        if (s == lurvik::Status::Ok)
            error.clear();
        else
            error = errorText();
        return toC(s);
    } catch (const std::bad_alloc&) {
        error = "Out of memory";
        return LURVIK_OUT_OF_MEMORY;
    } catch (...) {
        error = "internal error";
        return LURVIK_INTERNAL_ERROR;
    }
}

}  // namespace

struct lurvik_writer {
    explicit lurvik_writer(int level) : writer(level) {}
    lurvik::ArchiveWriter writer;
    // The writer keeps a plain pointer to each adapter from lurvik_writer_add() until
    // lurvik_writer_write(). Holding them by unique_ptr keeps their addresses fixed when the
    // vector grows.
    std::vector<std::unique_ptr<CallbackSource>> sources;
    ProgressEvents events;
    std::string error;
};

struct lurvik_reader {
    lurvik::ArchiveReader reader;
    // Kept with the handle because extracting and testing read through the same source again after
    // open() has returned.
    std::unique_ptr<CallbackSource> archive;
    ProgressEvents events;
    std::string error;
};

extern "C" {

unsigned lurvik_version_number(void) { return LURVIK_VERSION_NUMBER; }
const char* lurvik_version_string(void) { return "1.0.0"; }
const char* lurvik_status_string(lurvik_status status) {
    return lurvik::statusString(static_cast<lurvik::Status>(static_cast<int>(status)));
}
uint64_t lurvik_memory_needed(int level) { return lurvik::memoryNeeded(level); }
uint64_t lurvik_memory_needed_to_create(int level, int threads) {
    return lurvik::memoryNeededToCreate(level, threads);
}

uint64_t lurvik_memory_needed_to_extract(int level, int threads) {
    return lurvik::memoryNeededToExtract(level, threads);
}

lurvik_writer* lurvik_writer_new(int level) {
    if (level < 0 || level > 9) return nullptr;
    return new (std::nothrow) lurvik_writer(level);
}

void lurvik_writer_free(lurvik_writer* writer) { delete writer; }

lurvik_status lurvik_writer_add(lurvik_writer* writer, const char* name, uint64_t size, lurvik_source source) {
    if (!writer) return LURVIK_INVALID_ARGUMENT;
    if (!name || !source.read_at) {
        writer->error = "a name and a source are needed";
        return LURVIK_INVALID_ARGUMENT;
    }
    lurvik::ArchiveWriter& w = writer->writer;
    // A size above kMaxEntrySize is passed on as -1, which add() refuses as TooLarge. The name is
    // checked first, so an unstorable name with such a size reports UnstorableName.
    return guarded(
        writer->error,
        [&] {
            // A size beyond int64_t is as much too large as one beyond the largest entry.
            const int64_t stated = size > static_cast<uint64_t>(lurvik::kMaxEntrySize) ? -1 : static_cast<int64_t>(size);
            std::unique_ptr<CallbackSource> adapter(new CallbackSource(source));
            writer->sources.push_back(std::move(adapter));
            const lurvik::Status st = w.add(name, stated, *writer->sources.back());
            // add() keeps no pointer to a source it refuses, so the adapter just added can be
            // freed at once.
            if (st != lurvik::Status::Ok) writer->sources.pop_back();
            return st;
        },
        [&] { return w.error(); });
}

void lurvik_writer_set_progress(lurvik_writer* writer, lurvik_progress_fn progress, void* opaque) {
    if (!writer) return;
    writer->events.progress = progress;
    writer->events.opaque = opaque;
}

void lurvik_writer_set_threads(lurvik_writer* writer, int threads) {
    if (writer) writer->writer.setThreads(threads);
}

void lurvik_writer_set_fill_threads(lurvik_writer* writer, int threads) {
    if (writer) writer->writer.setFillThreads(threads);
}

lurvik_status lurvik_writer_write(lurvik_writer* writer, lurvik_sink archive) {
    if (!writer) return LURVIK_INVALID_ARGUMENT;
    if (!archive.write) {
        writer->error = "no sink";
        return LURVIK_INVALID_ARGUMENT;
    }
    lurvik::ArchiveWriter& w = writer->writer;
    return guarded(
        writer->error,
        [&] {
            CallbackSink sink(archive);
            return w.write(sink, &writer->events);
        },
        [&] { return w.error(); });
}

// The text belongs to the handle: the pointer holds until the next call that changes the error or
// frees the writer.
const char* lurvik_writer_error(const lurvik_writer* writer) { return writer ? writer->error.c_str() : ""; }

// The handle is given out before the archive is read, so after a failed open the caller can still
// ask lurvik_reader_error() why, and must free it. *reader stays null when the handle could not be
// allocated.
lurvik_status lurvik_reader_open(lurvik_reader** reader, lurvik_source archive, uint64_t archive_size) {
    if (!reader) return LURVIK_INVALID_ARGUMENT;
    *reader = nullptr;
    lurvik_reader* r = new (std::nothrow) lurvik_reader;
    if (!r) return LURVIK_OUT_OF_MEMORY;
    *reader = r;
    if (!archive.read_at) {
        r->error = "no source";
        return LURVIK_INVALID_ARGUMENT;
    }
    return guarded(
        r->error,
        [&] {
            r->archive.reset(new CallbackSource(archive));
            return r->reader.open(*r->archive, archive_size);
        },
        [&] { return r->reader.error(); });
}

void lurvik_reader_free(lurvik_reader* reader) { delete reader; }
int lurvik_reader_level(const lurvik_reader* reader) { return reader ? reader->reader.level() : -1; }
// After a failed open this depends on how far parsing got: a damaged header leaves no entries,
// while one cut off before its end mark, with each line whole, still lists them.
size_t lurvik_reader_count(const lurvik_reader* reader) { return reader ? reader->reader.entries().size() : 0; }

const char* lurvik_reader_name(const lurvik_reader* reader, size_t index) {
    if (!reader || index >= reader->reader.entries().size()) return nullptr;
    return reader->reader.entries()[index].name.c_str();
}

// 0 also stands for an empty entry, so check the index against lurvik_reader_count() to tell the
// two apart.
uint64_t lurvik_reader_size(const lurvik_reader* reader, size_t index) {
    if (!reader || index >= reader->reader.entries().size()) return 0;
    return static_cast<uint64_t>(reader->reader.entries()[index].size);
}

void lurvik_reader_set_progress(lurvik_reader* reader, lurvik_progress_fn progress, void* opaque) {
    if (!reader) return;
    reader->events.progress = progress;
    reader->events.opaque = opaque;
}

void lurvik_reader_set_threads(lurvik_reader* reader, int threads) {
    if (reader) reader->reader.setThreads(threads);
}

void lurvik_reader_set_fill_threads(lurvik_reader* reader, int threads) {
    if (reader) reader->reader.setFillThreads(threads);
}

namespace {
// Turns the C callback's answer into what decode() expects from begin(): 0 with a sink extracts
// the entry, 1 skips its output, and other answers throw RunCancelled, which ends the run inside
// decode(). A skipped entry is still decoded, since the entries share one coded stream.
class ChoosingHandler : public lurvik::EntryHandler {
public:
    ChoosingHandler(lurvik_entry_fn choose, void* opaque) : choose_(choose), opaque_(opaque) {}
    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo& entry) override {
        // Starts empty so that a callback answering 0 without filling in write is treated as a
        // cancellation rather than leading to a null call.
        lurvik_sink sink{nullptr, nullptr};
        const int r = choose_(opaque_, index, entry.name.c_str(), static_cast<uint64_t>(entry.size), &sink);
        if (r == 1) return nullptr;
        if (r != 0 || !sink.write) throw RunCancelled{};
        current_.reset(new CallbackSink(sink));
        return current_.get();
    }
    // Frees the adapter once decode() is done with the entry; after an exception, the handler's
    // destructor frees it instead.
    void end(size_t) override { current_.reset(); }

private:
    lurvik_entry_fn choose_;
    void* opaque_;
    std::unique_ptr<CallbackSink> current_;
};
}  // namespace

lurvik_status lurvik_reader_extract(lurvik_reader* reader, lurvik_entry_fn choose, void* opaque) {
    if (!reader) return LURVIK_INVALID_ARGUMENT;
    if (!choose) {
        reader->error = "no entry callback";
        return LURVIK_INVALID_ARGUMENT;
    }
    return guarded(
        reader->error,
        [&] {
            ChoosingHandler handler(choose, opaque);
            return reader->reader.extract(handler, &reader->events);
        },
        [&] { return reader->reader.error(); });
}

// Decodes the entries in order with no output. It uses up the reader's single decode, just as
// extracting does: a later lurvik_reader_extract() on this handle returns LURVIK_INVALID_ARGUMENT.
lurvik_status lurvik_reader_test(lurvik_reader* reader) {
    if (!reader) return LURVIK_INVALID_ARGUMENT;
    return guarded(
        reader->error, [&] { return reader->reader.test(&reader->events); }, [&] { return reader->reader.error(); });
}

const char* lurvik_reader_error(const lurvik_reader* reader) { return reader ? reader->error.c_str() : ""; }

}  // extern "C"
