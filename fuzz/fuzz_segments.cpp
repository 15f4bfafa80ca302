// Property: the segment and x86 decoders, given any framed bytes, stay in bounds, end, and give out no
// more bytes than they read; and framing any bytes covers each exactly once and decodes back to them.
//
// The first half reads the input as the coded stream of a level-0 archive: a fresh SegmentDecoder
// takes its bytes from the stored coder over the input, which meets the end as the program does,
// through ArchiveTruncated. The second half frames the input as one block, checks the segment
// headers against the block, and decodes the framed stream with another fresh SegmentDecoder, as
// the writing side verifies every block; at the end of the block no segment may be left open.
// Nothing is kept from one input to the next.
#include <string>

#include "core/arithmetic_coder.h"
#include "core/archive_io.h"
#include "core/scratch_file.h"
#include "core/source_reader.h"
#include "fuzz_support.h"
#include "lurvik/lurvik.hpp"
#include "transforms/segment_framing.h"

namespace {

uint32_t bigEndian(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

void decodeHostile(const uint8_t* data, size_t size) {
    lurvik::MemorySource source(data, size);
    ArchiveInput in(source, 0);
    ArithmeticCoder coder(in, true);
    size_t read = 0;
    auto next = [&] {
        const int c = coder.getRaw();
        if (c < 0 || c > 255) fuzzing::fail("the stored coder gave %d", c);
        ++read;
        return c;
    };
    SegmentDecoder decoder;
    size_t given = 0;
    try {
        for (;;) {
            const int c = decoder.decode(next);
            if (c < 0 || c > 255) fuzzing::fail("decoded byte %d out of range", c);
            if (++given > read) fuzzing::fail("%zu bytes decoded from %zu framed bytes", given, read);
        }
    } catch (const ArchiveTruncated&) {
    }
}

void frameAndDecode(const uint8_t* data, size_t size) {
    std::string framed;
    {
        lurvik::MemorySource source(data, size);
        SourceReader in(source);
        ScratchFile out;
        encodeSegments(in, out, static_cast<int64_t>(size), nullptr);
        out.rewind();
        for (int c; (c = out.get()) >= 0;) framed += static_cast<char>(c);
    }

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

    // Decoded as the verification reads a block: -1 past its end.
    size_t pos = 0;
    auto next = [&] { return pos < framed.size() ? static_cast<uint8_t>(framed[pos++]) : -1; };
    SegmentDecoder decoder;
    for (size_t i = 0; i < size; ++i) {
        const int d = decoder.decode(next);
        if (d != data[i]) fuzzing::fail("framed block decodes to %d at %zu, the input holds %d", d, i, data[i]);
    }
    if (pos != framed.size()) fuzzing::fail("framed stream longer than its decoding");
    if (decoder.segRemaining != 0 || decoder.x86.windowCount != 0 ||
        (decoder.segType == SegmentType::X86 && decoder.x86.offset != decoder.x86.size))
        fuzzing::fail("a segment is left open after the block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeHostile(data, size);
    frameAndDecode(data, size);
    return 0;
}
