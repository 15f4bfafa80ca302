// ArithmeticCoder: the binary arithmetic coder of a run, and the raw byte path of level 0 (stored).
//
// At levels 1..9 each byte is coded as eight bits, most significant first, each with the
// probability that the predictor gave after the previous bit. Between two bits low <= high and
// their top bytes differ; while decoding low <= value <= high. Stored, bytes pass unchanged. The
// caller runs the predictor after each bit: code() only splits the interval and moves bytes.
//
// Reading past the end of the archive: a complete stream makes the decoder read exactly 3 bytes
// beyond the end when not stored (4 are read at start, the encoder flushes 1), none when stored.
// Those reads give 0xFF; the first read beyond them throws ArchiveTruncated.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/archive_io.h"
#include "core/platform.h"

struct ArchiveTruncated {};

class ArithmeticCoder {
public:
    // Compressing: writes to out. Decompressing: reads from in (the first 4 bytes at once unless
    // stored).
    ArithmeticCoder(ArchiveOutput& out, bool stored);
    ArithmeticCoder(ArchiveInput& in, bool stored);
    ~ArithmeticCoder();
    ArithmeticCoder(const ArithmeticCoder&) = delete;
    ArithmeticCoder& operator=(const ArithmeticCoder&) = delete;

    // Codes bit y (compressing) or decodes one (y ignored) with probability pr (0..4095) that it
    // is 1; returns the bit.
    int code(int y, int32_t pr);
    // Stored mode: one raw byte out, or in.
    FORCE_INLINE void putRaw(int c) { out_->put(c & 255); }
    FORCE_INLINE int getRaw() { return readArchiveByte(); }
    void flush();

    bool stored() const { return stored_; }
    bool decoding() const { return in_ != nullptr; }

    // Decompressing, after the last coded bit of the run: true when the reads stopped where a
    // complete stream's do. Not stored, that is 3 reads past the end of the archive, with the byte
    // that flush() wrote and three 0xFF fill bytes in value; bytes appended to the archive stand
    // in for the fill and make it false. (Stored, the caller checks that no byte is left.)
    bool endedWithStream() const {
        return stored_ || (pastEndReads_ == 3 && value_ == ((low_ & 0xFF000000u) | 0x00FFFFFFu));
    }

private:
    FORCE_INLINE int readArchiveByte() {
        const int c = in_->get();
        return c >= 0 ? c : pastEnd();
    }
    int pastEnd();
    void openTrace();
    void writeTrace(int32_t p);

    ArchiveOutput* out_ = nullptr;
    ArchiveInput* in_ = nullptr;
    bool stored_;
    uint32_t low_ = 0;
    uint32_t high_ = 0xFFFFFFFFu;
    uint32_t value_ = 0;
    int pastEndReads_ = 0;  // reads that met the end of the archive
    FILE* trace_ = nullptr;
};

FORCE_INLINE int ArithmeticCoder::code(int y, int32_t pr) {
    if (UNLIKELY(trace_ != nullptr)) writeTrace(pr);
    const uint32_t p = static_cast<uint32_t>(pr + (pr < 2048));
    const uint32_t range = high_ - low_;
    const uint32_t xmid = low_ + (range >> 12) * p + (((range & 0xFFFu) * p) >> 12);
    if (in_) y = value_ <= xmid;
    if (y)
        high_ = xmid;
    else
        low_ = xmid + 1;
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
        if (!in_) out_->put(static_cast<int>(high_ >> 24));
        low_ <<= 8;
        high_ = (high_ << 8) + 255;
        if (in_) value_ = (value_ << 8) + static_cast<uint32_t>(readArchiveByte() & 255);
    }
    return y;
}
