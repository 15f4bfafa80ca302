// ArchiveReader: the header read at open(); every entry decoded in order by one run.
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

struct ArchiveReader::Impl {
    MemoryStats ownStats;
    MemoryStats* stats = &ownStats;
    ByteSource* archive = nullptr;
    std::unique_ptr<HeaderBuffers> buffers;
    HeaderContents header;
    RunFailure failure;
    size_t failedEntry = 0;
    int64_t trailingBytes = 0;
    int64_t totalSize = 0;
    int threads = 1;
    int fillThreads = 1;
    bool opened = false, decoded = false;

    Status fail(Status s, std::string message) {
        failure.status = s;
        failure.message = std::move(message);
        return s;
    }
    Status decode(EntryHandler* handler, EventSink* sink);
};

ArchiveReader::ArchiveReader() : impl_(new Impl) {}
ArchiveReader::~ArchiveReader() = default;

int ArchiveReader::level() const { return impl_->header.level; }
size_t ArchiveReader::lineCount() const { return static_cast<size_t>(impl_->header.lines); }
const std::vector<EntryInfo>& ArchiveReader::entries() const { return impl_->header.entries; }
int64_t ArchiveReader::totalSize() const { return impl_->totalSize; }
void ArchiveReader::setThreads(int threads) { impl_->threads = threads < 1 ? 1 : threads; }
void ArchiveReader::setFillThreads(int threads) { impl_->fillThreads = threads < 1 ? 1 : threads; }
const std::string& ArchiveReader::error() const { return impl_->failure.message; }
size_t ArchiveReader::failedEntry() const { return impl_->failedEntry; }
int64_t ArchiveReader::headerErrorOffset() const { return impl_->header.errorOffset; }
int64_t ArchiveReader::trailingBytes() const { return impl_->trailingBytes; }
int64_t ArchiveReader::peakMemory() const { return impl_->stats->peak; }

Status ArchiveReader::open(ByteSource& archive, uint64_t archiveSize) {
    Impl& r = *impl_;
    (void)archiveSize;  // the header is read up to its end mark; the stream to the source's end
    if (r.opened) return r.fail(Status::InvalidArgument, "the reader is already open");
    r.opened = true;
    r.archive = &archive;
    try {
        r.buffers.reset(new HeaderBuffers(r.stats));
        r.header = readArchiveHeader(archive, *r.buffers);
    } catch (...) {
        r.failure = currentFailure();
        return r.failure.status;
    }
    switch (r.header.status) {
        case Status::Ok: break;
        case Status::NotAnArchive: return r.fail(Status::NotAnArchive, "not a lurvik file");
        case Status::DamagedHeader: return r.fail(Status::DamagedHeader, "header corrupted");
        case Status::Truncated: return r.fail(Status::Truncated, "the header ends without its end mark");
        default: return r.fail(r.header.status, "the archive could not be read");
    }
    for (const EntryInfo& e : r.header.entries) r.totalSize += e.size;
    return Status::Ok;
}

Status ArchiveReader::Impl::decode(EntryHandler* handler, EventSink* sink) {
    if (!opened || header.status != Status::Ok) return fail(Status::InvalidArgument, "no archive is open");
    if (decoded) return fail(Status::InvalidArgument, "the archive was already decoded");
    decoded = true;
    RunEvents events(sink, totalSize);
    try {
        ArchiveInput in(*archive, static_cast<uint64_t>(header.headerLength));
        CodingRun run(header.level, *stats, threads);
        run.setEvents(sink);
        // The coder reads the first bytes of the stream already, on behalf of the first file.
        failedEntry = 0;
        // With a byte to decode, every table of the level is needed: made now, a lack of memory
        // shows before the caller has created any output.
        if (totalSize > 0) run.prepareTables(fillThreads, totalSize);
        run.startDecoding(in);
        for (size_t k = 0; k < header.entries.size(); ++k) {
            events.entry = k;
            events.done = events.entryBase;
            run.setEntry(k);
            failedEntry = k;
            ByteSink* out = handler ? handler->begin(k, header.entries[k]) : nullptr;
            decodeEntry(run, header.entries[k].size, out, events);
            if (handler) handler->end(k);
            events.entryBase += header.entries[k].size;
        }
        // A complete stream ends where the archive does. Bytes appended to an archive of a level
        // above 0 are read in place of the fill bytes past its end and can change the last bits.
        trailingBytes = in.countRest();
        if (trailingBytes > 0 || !run.endedWithStream())
            return fail(Status::StreamMismatch, "the archive does not end where its coded stream does");
    } catch (...) {
        failure = currentFailure();
        return failure.status;
    }
    return Status::Ok;
}

Status ArchiveReader::extract(EntryHandler& handler, EventSink* events) { return impl_->decode(&handler, events); }
Status ArchiveReader::test(EventSink* events) { return impl_->decode(nullptr, events); }

}  // namespace lurvik

void countMemoryIn(lurvik::ArchiveReader& reader, MemoryStats& stats) { reader.impl_->stats = &stats; }
