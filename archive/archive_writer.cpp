// ArchiveWriter: the header, then every entry coded in order by one run.
#include <memory>

#include "archive/archive_header.h"
#include "archive/coding_run.h"
#include "archive/entry_coding.h"
#include "archive/memory_account.h"
#include "archive/run_events.h"
#include "archive/run_status.h"
#include "core/archive_io.h"
#include "lurvik/lurvik.hpp"

namespace lurvik {

// entries and sources run in step: sources[k] supplies the bytes of entries[k]. The sources are
// borrowed pointers, so each must stay alive until write() has run.
struct ArchiveWriter::Impl {
    int level;
    int threads = 1;
    int fillThreads = 1;
    std::vector<EntryInfo> entries;
    std::vector<ByteSource*> sources;
    MemoryStats ownStats;
    // Points at ownStats unless countMemoryIn() redirects it; write() hands the target to its run
    // and peakMemory() reads it afterwards, so a redirected target must outlive both uses.
    MemoryStats* stats = &ownStats;
    RunFailure failure;
    size_t failedEntry = 0;
    size_t shortEntries = 0;
    int64_t archiveBytes = 0;
    bool written = false;

    Status fail(Status s, std::string message) {
        failure.status = s;
        failure.message = std::move(message);
        return s;
    }
};

ArchiveWriter::ArchiveWriter(int level) : impl_(new Impl) { impl_->level = level; }
ArchiveWriter::~ArchiveWriter() = default;

int ArchiveWriter::level() const { return impl_->level; }
void ArchiveWriter::setThreads(int threads) { impl_->threads = threads < 1 ? 1 : threads; }
void ArchiveWriter::setFillThreads(int threads) { impl_->fillThreads = threads < 1 ? 1 : threads; }
const std::string& ArchiveWriter::error() const { return impl_->failure.message; }
size_t ArchiveWriter::failedEntry() const { return impl_->failedEntry; }
int ArchiveWriter::systemError() const { return impl_->failure.systemError; }
size_t ArchiveWriter::shortEntries() const { return impl_->shortEntries; }
int64_t ArchiveWriter::archiveBytes() const { return impl_->archiveBytes; }
int64_t ArchiveWriter::peakMemory() const { return impl_->stats->peak; }

Status ArchiveWriter::add(const std::string& name, int64_t size, ByteSource& source) {
    Impl& w = *impl_;
    // The constructor stores any level unchecked, so the range is checked here and in write(),
    // before a CodingRun, which requires 0 to 9, is built.
    if (w.level < 0 || w.level > 9) return w.fail(Status::InvalidArgument, "the level must be 0 to 9");
    if (w.written) return w.fail(Status::InvalidArgument, "the archive was already written");
    if (!storableName(name)) return w.fail(Status::UnstorableName, name + ": name cannot be stored");
    if (size < 0 || size > kMaxEntrySize) return w.fail(Status::TooLarge, name + ": too large to store");
    w.entries.push_back(EntryInfo{name, size});
    w.sources.push_back(&source);
    return Status::Ok;
}

Status ArchiveWriter::write(ByteSink& archive, EventSink* sink) {
    Impl& w = *impl_;
    if (w.level < 0 || w.level > 9) return w.fail(Status::InvalidArgument, "the level must be 0 to 9");
    if (w.written) return w.fail(Status::InvalidArgument, "the archive was already written");
    // Set before the first byte goes out: a failed write() cannot be repeated, and add() can no
    // longer change a header already sent.
    w.written = true;
    int64_t total = 0;
    for (const EntryInfo& e : w.entries) total += e.size;
    RunEvents events(sink, total);
    ByteSource* open = nullptr;
    try {
        ArchiveOutput out(archive);
        const std::string header = archiveHeaderText(w.level, w.entries);
        out.write(header.data(), header.size());
        out.flush();
        events.send(Event::Kind::HeaderWritten, static_cast<int64_t>(w.entries.size()));
        {
            CodingRun run(w.level, *w.stats, w.threads);
            run.setEvents(sink);
            run.startEncoding(out, w.fillThreads, total);
            for (size_t k = 0; k < w.entries.size(); ++k) {
                events.entry = k;
                // Progress restarts from the stated sizes, not from what the source delivered:
                // with sizes 100 and 50, entry 1 starts at 100 even if entry 0 ended short.
                events.done = events.entryBase;
                run.setEntry(k);
                w.failedEntry = k;
                ByteSource& source = *w.sources[k];
                // A failed open() returns with the pointer open still null, so a source that never
                // opened is not closed.
                if (!source.open()) {
                    w.fail(Status::ReadFailed, w.entries[k].name + ": cannot be read");
                    return Status::ReadFailed;
                }
                open = &source;
                if (!compressEntry(run, out, source, w.entries[k].size, *w.stats, events)) ++w.shortEntries;
                // Cleared before close(), so an exception from close() does not make the catch
                // block close the same source again.
                open = nullptr;
                source.close();
                events.entryBase += w.entries[k].size;
            }
            // The coder's last bytes go into out here; the run is then destroyed at the end of the
            // block, and only afterwards is out flushed and its position taken.
            run.flush();
        }
        out.flush();
        w.archiveBytes = out.position();
    } catch (...) {
        if (open) open->close();
        w.failure = currentFailure();
        return w.failure.status;
    }
    return Status::Ok;
}

}  // namespace lurvik

void countMemoryIn(lurvik::ArchiveWriter& writer, MemoryStats& stats) { writer.impl_->stats = &stats; }
