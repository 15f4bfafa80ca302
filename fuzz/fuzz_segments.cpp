// Property: the segment and x86 decoders, given any framed bytes, stay in bounds, end, and give out no
// more bytes than they read; and framing any bytes covers each exactly once and decodes back to them.
//
// The first half reads the input as the coded stream of a level-0 archive (the decoder meets its
// end as the program does, through ArchiveTruncated). The second half frames the input as one
// block, checks the segment headers against the block, and decodes the framed stream from a fresh
// decoder state, as the compressing side verifies every block.
#include <string>

#include "core/arithmetic_coder.h"
#include "core/shared_state.h"
#include "fuzz_support.h"
#include "transforms/segment_framing.h"
#include "transforms/x86_transform.h"

namespace {

void resetDecoders() {
    segType = segRemaining = 0;
    x86WindowCount = x86Offset = x86Size = x86Begin = 0;
    std::memset(x86Window, 0, sizeof x86Window);
}

int32_t noPredictor() { return 2048; }

uint32_t bigEndian(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

void decodeHostile(const uint8_t* data, size_t size) {
    resetDecoders();
    FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!in) fuzzing::fail("fmemopen failed");
    size_t given = 0;
    try {
        ArithmeticCoder coder(1, in, noPredictor);
        for (;;) {
            const int c = decodeSegments(coder);
            if (c < -1 || c > 255) fuzzing::fail("decoded byte %d out of range", c);
            if (++given > size) fuzzing::fail("%zu bytes decoded from %zu framed bytes", given, size);
        }
    } catch (const ArchiveTruncated&) {
    }
    std::fclose(in);
}

void frameAndDecode(const uint8_t* data, size_t size) {
    FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (!in || !out) fuzzing::fail("fmemopen or open_memstream failed");
    encodeSegments(in, out, static_cast<int64_t>(size));
    std::fclose(out);
    std::fclose(in);
    const std::string framed(buffer, length);
    std::free(buffer);

    // Segments: type 0, 1 or 2, none empty, covering the block in order; an x86 payload begins
    // with its length and its offset in the block.
    size_t at = 0, covered = 0;
    while (at < framed.size()) {
        if (at + 5 > framed.size()) fuzzing::fail("segment header cut at %zu", at);
        const int type = static_cast<uint8_t>(framed[at]);
        const uint32_t n = bigEndian(framed, at + 1);
        if (type > 2 || n == 0) fuzzing::fail("segment type %d length %u at %zu", type, n, at);
        at += 5;
        if (type == SegmentType::X86) {
            if (at + 8 > framed.size() || bigEndian(framed, at) != n || bigEndian(framed, at + 4) != covered)
                fuzzing::fail("x86 header at %zu does not match its segment", at);
            at += 8;
        }
        at += n;
        covered += n;
        if (at > framed.size()) fuzzing::fail("segment runs past the framed stream");
    }
    if (covered != size) fuzzing::fail("segments cover %zu of %zu bytes", covered, size);

    resetDecoders();
    FILE* verify = framed.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(framed.data()), framed.size(), "rb");
    if (!verify) fuzzing::fail("fmemopen failed");
    {
        ArithmeticCoder coder(0, nullptr, noPredictor);
        coder.verifyInput = verify;
        for (size_t i = 0; i < size; ++i) {
            const int d = decodeSegments(coder);
            if (d != data[i]) fuzzing::fail("framed block decodes to %d at %zu, the input holds %d", d, i, data[i]);
        }
        if (std::getc(verify) != EOF) fuzzing::fail("framed stream longer than its decoding");
        coder.verifyInput = nullptr;
    }
    std::fclose(verify);
    if (segRemaining != 0 || x86WindowCount != 0) fuzzing::fail("a segment is left open after the block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t saved = level;
    level = 0;
    decodeHostile(data, size);
    frameAndDecode(data, size);
    level = saved;
    return 0;
}
