// The coder's construction, end of stream, reads past the end and the probability trace.
#include "core/arithmetic_coder.h"

#include <cstdlib>

ArithmeticCoder::ArithmeticCoder(ArchiveOutput& out, bool stored) : out_(&out), stored_(stored) { openTrace(); }

ArithmeticCoder::ArithmeticCoder(ArchiveInput& in, bool stored) : in_(&in), stored_(stored) {
    openTrace();
    if (!stored) {
        for (int i = 0; i < 4; ++i) value_ = (value_ << 8) + static_cast<uint32_t>(readArchiveByte() & 255);
    }
}

// A diagnosis aid: every coded bit's probability as a 16-bit little-endian number, to the file
// that LURVIK_TRACE names.
void ArithmeticCoder::openTrace() {
    if (const char* name = std::getenv("LURVIK_TRACE")) {
        if (*name && !stored_) trace_ = std::fopen(name, "wb");
    }
}

ArithmeticCoder::~ArithmeticCoder() {
    if (trace_) std::fclose(trace_);
}

void ArithmeticCoder::flush() {
    if (out_ && !stored_) out_->put(static_cast<int>(low_ >> 24));
    if (trace_) std::fflush(trace_);
}

int ArithmeticCoder::pastEnd() {
    // A complete stream is read at most 3 bytes beyond its end (none when stored).
    if (++pastEndReads_ > (stored_ ? 0 : 3)) throw ArchiveTruncated{};
    return stored_ ? -1 : 0xFF;
}

void ArithmeticCoder::writeTrace(int32_t p) {
    putc(p & 255, trace_);
    putc((p >> 8) & 255, trace_);
}
