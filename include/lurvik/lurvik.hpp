// lurvik: the archiver's C++ interface. ArchiveWriter creates an archive from entries whose bytes
// come from the caller's sources; ArchiveReader lists an archive and extracts or tests its entries
// into sinks the caller chooses per entry.
//
// Nothing here prints or exits: every operation returns a Status, and error() holds the message.
// Each writer and reader owns every table its run needs, so runs on different threads never meet.
// Sources, sinks and the event sink are the caller's and must outlive the call that uses them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lurvik/lurvik.h"

// The program that links the library counts the library's tables beside its own (opaque here).
struct MemoryStats;

namespace lurvik {
class ArchiveWriter;
class ArchiveReader;
}  // namespace lurvik
void countMemoryIn(lurvik::ArchiveWriter& writer, MemoryStats& stats);
void countMemoryIn(lurvik::ArchiveReader& reader, MemoryStats& stats);

namespace lurvik {

// The same codes as the C interface's lurvik_status.
enum class Status : int {
    Ok = LURVIK_OK,
    InvalidArgument = LURVIK_INVALID_ARGUMENT,
    UnstorableName = LURVIK_UNSTORABLE_NAME,
    TooLarge = LURVIK_TOO_LARGE,
    OutOfMemory = LURVIK_OUT_OF_MEMORY,
    ReadFailed = LURVIK_READ_FAILED,
    WriteFailed = LURVIK_WRITE_FAILED,
    NotAnArchive = LURVIK_NOT_AN_ARCHIVE,
    DamagedHeader = LURVIK_DAMAGED_HEADER,
    Truncated = LURVIK_TRUNCATED,
    StreamMismatch = LURVIK_STREAM_MISMATCH,
    Cancelled = LURVIK_CANCELLED,
    InternalError = LURVIK_INTERNAL_ERROR,
};

LURVIK_EXPORT const char* statusString(Status status);

// The most memory, in bytes, that coding at the level needs (0 outside 0..9).
LURVIK_EXPORT uint64_t memoryNeeded(int level);
// The most memory, in bytes, that creating an archive at the level with that many threads
// (ArchiveWriter::setThreads) needs: memoryNeeded(level) for one thread, more for the threads'
// rings and the states of the model groups (0 outside 0..9).
LURVIK_EXPORT uint64_t memoryNeededToCreate(int level, int threads);
// The same for extracting or testing with that many threads (ArchiveReader::setThreads).
LURVIK_EXPORT uint64_t memoryNeededToExtract(int level, int threads);

// The largest entry the header can record.
constexpr int64_t kMaxEntrySize = 2147483647;

// Bytes read at absolute offsets. An entry's bytes are read more than once (each block twice,
// when its transform is checked): a source gives the same bytes again for the same offsets.
// open() comes before the first read of an entry and close() after its last.
class LURVIK_EXPORT ByteSource {
public:
    virtual ~ByteSource();
    virtual bool open() { return true; }
    virtual void close() {}
    // Returns the bytes read (0 at the end), or -1 on failure.
    virtual int64_t readAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// Bytes written in order; false when they could not all be taken.
class LURVIK_EXPORT ByteSink {
public:
    virtual ~ByteSink();
    virtual bool write(const void* data, size_t size) = 0;
};

// A source over bytes the caller keeps.
class LURVIK_EXPORT MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t readAt(uint64_t offset, void* buffer, size_t size) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// A sink that collects the bytes.
class LURVIK_EXPORT MemorySink : public ByteSink {
public:
    bool write(const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

// A file read with positional reads; opened by open() (so that thousands of entries do not hold
// thousands of descriptors), closed by close(). systemError() is the errno of the last failure.
class LURVIK_EXPORT FileSource : public ByteSource {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}
    ~FileSource() override;
    bool open() override;
    void close() override;
    int64_t readAt(uint64_t offset, void* buffer, size_t size) override;
    int systemError() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

// What a run reports as it goes. Entry indexes count from 0 in header order.
struct Event {
    enum class Kind {
        HeaderWritten,    // creating: the header is written (value: the number of entries)
        EntryBegin,       // an entry's coding starts
        EntryEnd,         // an entry's coding ends (creating: value = archive bytes written for it)
        Progress,         // position within the entry (value), at every multiple of 16384 above 0
        TransformFailed,  // creating: value = offset, input and decoded = the bytes that differed
        Image,            // an image was recognised in the coded bytes: imageKind, width, height, samples
    };
    enum class ImageKind { Jpeg, Bmp, Tiff };

    Kind kind = Kind::Progress;
    size_t entry = 0;
    int64_t value = 0;
    int64_t done = 0;   // input bytes of the run done so far
    int64_t total = 0;  // input bytes of the whole run
    int32_t input = 0, decoded = 0;
    ImageKind imageKind = ImageKind::Jpeg;
    int32_t width = 0, height = 0, samples = 0;
};

// Receives a run's events; returning false cancels the run (Status::Cancelled).
class LURVIK_EXPORT EventSink {
public:
    virtual ~EventSink();
    virtual bool onEvent(const Event& event) = 0;
};

// One entry of an archive's header. The name comes from the archive and is untrusted: it may be
// absolute, hold "..", or control characters.
struct EntryInfo {
    std::string name;
    int64_t size = 0;
};

// True for names the header can hold and extraction accepts: not empty, no CR, LF or 0x1A, not
// absolute or drive-relative, no ".." component.
LURVIK_EXPORT bool storableName(const std::string& name);

class LURVIK_EXPORT ArchiveWriter {
public:
    // REQUIRES: 0 <= level <= 9 (an invalid level makes every call fail with InvalidArgument).
    explicit ArchiveWriter(int level);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Threads for the coding: 1 (the default) codes on the calling thread; 2 runs the models on a
    // thread of their own ahead of the coder; at levels 1 to 3, 3 or more also run the mixer's
    // first layer on a third between them; at levels 4 to 9, 3 runs the models in two groups, 4
    // in three, 5 in four and 6 or more in five, each group on a thread of its own (above 2, no
    // more threads than the processors the process may run on). The archive is the same byte for
    // byte whatever the count; a thread that cannot be made means fewer threads.
    void setThreads(int threads);
    // Threads that back the pages of the tables as they are made, where the models run on one
    // thread (setThreads of 1 or 2, or levels 1 to 3; default 1: each page is backed when first
    // touched).
    // On a virtual machine whose host takes freed memory back, that first touch can cost a fifth
    // of a run on one thread. Used for inputs of 64 KiB or more (which touch nearly every page
    // anyway); the archive is the same whatever the count.
    void setFillThreads(int threads);

    // Adds an entry stored under name; its bytes are read from source during write().
    Status add(const std::string& name, int64_t size, ByteSource& source);
    // Writes the header and every entry in the order added. One archive per writer.
    Status write(ByteSink& archive, EventSink* events = nullptr);

    int level() const;
    const std::string& error() const;
    // The entry being coded when write() failed.
    size_t failedEntry() const;
    // The errno of a failed system call behind the failure (no temporary file, say), else 0.
    int systemError() const;
    // Entries whose source ended before their size (coded all the same, the rest as 0xFF bytes).
    size_t shortEntries() const;
    int64_t archiveBytes() const;
    // The most bytes the run's tables held at once.
    int64_t peakMemory() const;

    struct Impl;

private:
    friend void ::countMemoryIn(ArchiveWriter& writer, MemoryStats& stats);
    std::unique_ptr<Impl> impl_;
};

// Chooses the sink of each entry during extraction: a sink to receive its bytes, or null to have
// them decoded and discarded. end() follows the entry's last byte.
class LURVIK_EXPORT EntryHandler {
public:
    virtual ~EntryHandler();
    virtual ByteSink* begin(size_t index, const EntryInfo& entry) = 0;
    virtual void end(size_t index) { (void)index; }
};

class LURVIK_EXPORT ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Reads the header of an archive of archiveSize bytes. On NotAnArchive nothing is known; on
    // DamagedHeader level() and lineCount() are, and headerErrorOffset() says where.
    Status open(ByteSource& archive, uint64_t archiveSize);
    int level() const;
    // The header's entry lines as counted before they are parsed.
    size_t lineCount() const;
    const std::vector<EntryInfo>& entries() const;
    int64_t totalSize() const;

    // Threads for the decoding, as ArchiveWriter::setThreads counts them: 1 (the default) decodes
    // on the calling thread; with 3 or more at levels 4 to 9, the models run in groups on threads
    // of their own that meet the decoder at every bit (fewer threads, or a lower level, decode on
    // the calling thread: one model thread cannot pay for its hand-overs). That pays only where
    // the processors hand a cache line to each other within a few tens of nanoseconds; the bytes
    // decoded are the same whatever the count.
    void setThreads(int threads);
    // Threads that back the pages of the tables as they are made, where the decoding runs on the
    // calling thread (default 1: each page is backed when first touched). On a virtual machine
    // whose host takes freed memory back, that first touch can cost a fifth of a run on one
    // thread; on eight, a small part of it. Used for streams of 64 KiB or more (which touch nearly
    // every page anyway); the bytes decoded are the same whatever the count.
    void setFillThreads(int threads);

    // Decodes every entry in order into the handler's sinks. Once per reader: extract or test.
    Status extract(EntryHandler& handler, EventSink* events = nullptr);
    // Decodes every entry and keeps nothing.
    Status test(EventSink* events = nullptr);

    const std::string& error() const;
    size_t failedEntry() const;        // the entry being decoded when the stream ended early
    int64_t headerErrorOffset() const;  // DamagedHeader: the offset in the header
    int64_t trailingBytes() const;      // StreamMismatch: bytes after the stream's end
    int64_t peakMemory() const;

    struct Impl;

private:
    friend void ::countMemoryIn(ArchiveReader& reader, MemoryStats& stats);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lurvik
