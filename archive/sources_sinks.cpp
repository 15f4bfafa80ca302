// The library's sources and sinks over memory and files, and the interfaces' destructors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lurvik/lurvik.hpp"

namespace lurvik {

// Serves reads at explicit offsets from memory or a file, and appends writes to a buffer in
// memory. A read returns the bytes delivered, fewer than asked at the end of the data; a file
// opens on its first read if need be.
ByteSource::~ByteSource() = default;
ByteSink::~ByteSink() = default;
EventSink::~EventSink() = default;
EntryHandler::~EntryHandler() = default;

int64_t MemorySource::readAt(uint64_t offset, void* buffer, size_t size) {
    if (offset >= size_) return 0;
    // Compares with what is left, since offset + size could wrap: 10 bytes held, offset 8 and size
    // 5 give 2.
    const size_t n = size < size_ - offset ? size : static_cast<size_t>(size_ - offset);
    std::memcpy(buffer, data_ + offset, n);
    return static_cast<int64_t>(n);
}

bool MemorySink::write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

FileSource::~FileSource() { close(); }

bool FileSource::open() {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    return fd_ >= 0;
}

void FileSource::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close harmless and lets a later readAt open the path again.
    fd_ = -1;
}

int64_t FileSource::readAt(uint64_t offset, void* buffer, size_t size) {
    if (fd_ < 0 && !open()) return -1;
    size_t done = 0;
    // pread may deliver less than asked, so it repeats until the buffer is full or the file ends.
    while (done < size) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            // Bytes read before the failure are still returned; error_ tells this from end of
            // file.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

}  // namespace lurvik
