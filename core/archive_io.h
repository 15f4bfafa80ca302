// ArchiveOutput and ArchiveInput: the archive's bytes written to the caller's sink and read from
// the caller's source, through a buffer, so that the coder makes one call per 64 KiB and none per
// byte.
//
// ArchiveOutput counts every byte given to it (position()), buffered or not; a sink that refuses
// bytes throws ArchiveWriteFailed. ArchiveInput reads forward from an offset and gives -1 at the
// end; a failing source throws ArchiveReadFailed.
#pragma once
#include <cstdint>
#include <vector>

#include "core/platform.h"
#include "lurvik/lurvik.hpp"

struct ArchiveWriteFailed {};
struct ArchiveReadFailed {};

class ArchiveOutput {
public:
    explicit ArchiveOutput(lurvik::ByteSink& sink) : sink_(sink), buffer_(kSize) {}

    FORCE_INLINE void put(int c) {
        buffer_[used_++] = static_cast<uint8_t>(c);
        if (UNLIKELY(used_ == kSize)) flush();
    }
    void write(const void* data, size_t n);
    // Hands the buffered bytes to the sink.
    void flush();
    int64_t position() const { return written_ + static_cast<int64_t>(used_); }

private:
    static constexpr size_t kSize = 1 << 16;
    lurvik::ByteSink& sink_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    int64_t written_ = 0;  // bytes handed to the sink
};

class ArchiveInput {
public:
    ArchiveInput(lurvik::ByteSource& source, uint64_t offset) : source_(source), offset_(offset), buffer_(kSize) {}

    // The next byte, or -1 at the end of the source.
    FORCE_INLINE int get() {
        if (UNLIKELY(pos_ == end_) && !refill()) return -1;
        return buffer_[pos_++];
    }
    // Reads and counts every byte left.
    int64_t countRest();

private:
    bool refill();
    static constexpr size_t kSize = 1 << 16;
    lurvik::ByteSource& source_;
    uint64_t offset_;  // of the byte after the buffer's end
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
};
