// The coder's construction, end of stream, reads of the archive and the probability trace.
#include "core/arithmetic_coder.h"

#include <cstdlib>

ArithmeticCoder::ArithmeticCoder(int mode, FILE* archive, Predictor predictor)
    : mode_(mode), archive_(archive), predictor_(predictor) {
    // A diagnosis aid: every coded bit's probability as a 16-bit little-endian number.
    if (const char* name = std::getenv("LURVIK_TRACE")) {
        if (*name) trace_ = std::fopen(name, "wb");
    }
    if (level > 0 && mode == 1) {
        for (int i = 0; i < 4; ++i) value_ = (value_ << 8) + static_cast<uint32_t>(readArchiveByte() & 255);
    }
}

ArithmeticCoder::~ArithmeticCoder() {
    if (trace_) std::fclose(trace_);
}

void ArithmeticCoder::flush() {
    if (mode_ == 0 && level > 0) putc(static_cast<int>(low_ >> 24), archive_);
    if (trace_) std::fflush(trace_);
}

int ArithmeticCoder::readArchiveByte() {
    const int c = getc(archive_);
    if (c != EOF) return c;
    // A complete stream is read at most 3 bytes beyond its end (none at level 0).
    if (++pastEndReads_ > (level > 0 ? 3 : 0)) throw ArchiveTruncated{};
    return level > 0 ? 0xFF : -1;
}

void ArithmeticCoder::writeTrace(int32_t p) {
    putc(p & 255, trace_);
    putc((p >> 8) & 255, trace_);
}
