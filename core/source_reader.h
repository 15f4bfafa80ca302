// SourceReader: an entry's bytes read through a buffer from the caller's source, with the
// position queries and seeks that the segment transforms make within a block.
//
// A source that fails reads as ended here (get() gives -1); failed() tells the two apart.
#pragma once
#include <cstdint>
#include <vector>

#include "core/platform.h"
#include "lurvik/lurvik.hpp"

class SourceReader {
public:
    explicit SourceReader(lurvik::ByteSource& source) : source_(source), buffer_(kSize) {}

    // The next byte, or -1 at the end (or on failure).
    FORCE_INLINE int get() {
        if (UNLIKELY(pos_ == end_) && !refill()) return -1;
        return buffer_[pos_++];
    }
    // Up to n bytes into out; returns how many.
    size_t read(uint8_t* out, size_t n);
    int64_t tell() const { return start_ + static_cast<int64_t>(pos_); }
    void seek(int64_t offset);
    bool failed() const { return failed_; }

private:
    bool refill();
    static constexpr size_t kSize = 1 << 16;
    lurvik::ByteSource& source_;
    std::vector<uint8_t> buffer_;
    int64_t start_ = 0;  // offset of buffer_[0]
    size_t pos_ = 0, end_ = 0;
    bool failed_ = false;
};
