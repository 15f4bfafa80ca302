// The buffered reader of an entry's source.
#include "core/source_reader.h"

#include <cstring>

bool SourceReader::refill() {
    // end_ still holds the old buffer's length here: after 65536 bytes from offset 0 the next read
    // is at 65536. Clearing it first would read the same bytes again.
    start_ += static_cast<int64_t>(end_);
    pos_ = end_ = 0;
    const int64_t n = source_.readAt(static_cast<uint64_t>(start_), buffer_.data(), kSize);
    if (n < 0) {
        failed_ = true;
        return false;
    }
    end_ = static_cast<size_t>(n);
    return n > 0;
}

size_t SourceReader::read(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos_ == end_ && !refill()) break;
        const size_t k = n - done < end_ - pos_ ? n - done : end_ - pos_;
        std::memcpy(out + done, &buffer_[pos_], k);
        pos_ += k;
        done += k;
    }
    return done;
}

void SourceReader::seek(int64_t offset) {
    // The buffer's end counts as inside: pos_ then equals end_, and the next read refills from
    // there.
    if (offset >= start_ && offset <= start_ + static_cast<int64_t>(end_)) {
        pos_ = static_cast<size_t>(offset - start_);
        return;
    }
    start_ = offset;
    pos_ = end_ = 0;
}
