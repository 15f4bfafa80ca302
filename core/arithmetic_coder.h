// ArithmeticCoder: the binary arithmetic coder of the run, and the raw byte path of level 0.
//
// At levels 1..9 each byte is coded as eight bits, most significant first, with the probability pr
// that the predictor left after the previous bit. Between two bits low <= high and their top bytes
// differ; while decoding low <= value <= high. At level 0 bytes pass through unchanged.
//
// Reading past the end of the archive: a complete stream makes the decoder read exactly 3 bytes
// beyond the end at levels above 0 (4 are read at start, the encoder flushes 1), none at level 0.
// Those reads give 0xFF; the first read beyond them throws ArchiveTruncated.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/platform.h"
#include "core/shared_state.h"

struct ArchiveTruncated {};

class ArithmeticCoder {
public:
    // Runs after every coded bit (lastBit holds it) and returns the probability of the next bit.
    using Predictor = int32_t (*)();

    // mode 0 = compress, 1 = decompress. At a level above 0 in mode 1, reads the first 4 bytes.
    ArithmeticCoder(int mode, FILE* archive, Predictor predictor);
    ~ArithmeticCoder();

    int codeBit(int y);
    void encodeByte(int c);
    int decodeByte();
    void flush();

    // Decompress, after the last coded bit of the run: true when the reads stopped where a complete
    // stream's do. At levels above 0 that is 3 reads past the end of the archive, with the byte that
    // flush() wrote and three 0xFF fill bytes in value; bytes appended to the archive stand in for
    // the fill and make it false. (At level 0 the caller checks that the archive has no byte left.)
    bool endedWithStream() const {
        return level == 0 || (pastEndReads_ == 3 && value_ == ((low_ & 0xFF000000u) | 0x00FFFFFFu));
    }

    FILE* verifyInput = nullptr;  // compress: the stream decodeByte reads raw
    int32_t pr = 2048;            // probability that the next bit is 1, 0..4095

private:
    int readArchiveByte();
    void writeTrace(int32_t p);

    int mode_;
    FILE* archive_;
    Predictor predictor_;
    uint32_t low_ = 0;
    uint32_t high_ = 0xFFFFFFFFu;
    uint32_t value_ = 0;
    int pastEndReads_ = 0;  // reads that met the end of the archive
    FILE* trace_ = nullptr;
};

FORCE_INLINE int ArithmeticCoder::codeBit(int y) {
    if (UNLIKELY(trace_ != nullptr)) writeTrace(pr);
    const uint32_t p = static_cast<uint32_t>(pr + (pr < 2048));
    const uint32_t range = high_ - low_;
    const uint32_t xmid = low_ + (range >> 12) * p + (((range & 0xFFFu) * p) >> 12);
    if (mode_ == 1) y = value_ <= xmid;
    lastBit = y;
    if (y)
        high_ = xmid;
    else
        low_ = xmid + 1;
    pr = predictor_();
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
        if (mode_ == 0) putc(static_cast<int>(high_ >> 24), archive_);
        low_ <<= 8;
        high_ = (high_ << 8) + 255;
        if (mode_ == 1) value_ = (value_ << 8) + static_cast<uint32_t>(readArchiveByte() & 255);
    }
    return y;
}

FORCE_INLINE void ArithmeticCoder::encodeByte(int c) {
    if (level == 0) {
        putc(c & 255, archive_);
        return;
    }
    for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
}

FORCE_INLINE int ArithmeticCoder::decodeByte() {
    if (mode_ == 0) return verifyInput ? getc(verifyInput) : -1;
    if (level == 0) return readArchiveByte();
    int c = 0;
    for (int i = 0; i < 8; ++i) c = 2 * c + codeBit(0);
    return c;
}
