// The buffered archive output and input.
#include "core/archive_io.h"

#include <cstring>

// Output gathers in a buffer that goes to the sink when full or on flush(); input is refilled only
// after its buffer is used up, because refill() overwrites it from the start.
void ArchiveOutput::write(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const size_t k = n < kSize - used_ ? n : kSize - used_;
        std::memcpy(&buffer_[used_], p, k);
        used_ += k;
        p += k;
        n -= k;
        // Emptying a full buffer here leaves room for put(), which stores its byte before it
        // checks.
        if (used_ == kSize) flush();
    }
}

void ArchiveOutput::flush() {
    if (used_ == 0) return;
    if (!sink_.write(buffer_.data(), used_)) throw ArchiveWriteFailed{};
    written_ += static_cast<int64_t>(used_);
    used_ = 0;
}

bool ArchiveInput::refill() {
    const int64_t n = source_.readAt(offset_, buffer_.data(), kSize);
    if (n < 0) throw ArchiveReadFailed{};
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    offset_ += static_cast<uint64_t>(n);
    // When n is 0, pos_ equals end_, so get() returns -1 and its next call asks the source again.
    return n > 0;
}

int64_t ArchiveInput::countRest() {
    int64_t n = static_cast<int64_t>(end_ - pos_);
    pos_ = end_;
    while (refill()) {
        n += static_cast<int64_t>(end_);
        pos_ = end_;
    }
    return n;
}
