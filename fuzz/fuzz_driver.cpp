// Property: at every level 1..6, any framed byte stream coded by a fresh run decodes back byte for byte
// through another fresh run, which ends where the complete coded stream does, with no sanitizer report.
//
// The first input byte picks the level, 1 + its value modulo 6 (LURVIK_FUZZ_LEVEL=1..6 pins it
// instead; the byte is skipped all the same, so that one corpus serves every level). The rest is
// taken as the framed stream itself, as the models see it on both sides: segment type bytes,
// 4-byte big-endian lengths, x86 payload headers and payloads, whatever they say; nothing checks
// that they agree with each other. A fresh CodingRun at that level codes the stream byte by byte
// into a MemorySink through an ArchiveOutput and flushes; a second fresh CodingRun, made after the
// first is gone, decodes as many bytes from an ArchiveInput over a MemorySource of the coded bytes.
// Since the model driver sees the same bits on both sides, every decoded byte must be the input's;
// the decoder must meet the end of the coded bytes exactly as a complete stream makes it
// (endedWithStream, nothing left unread). The runs are made and prepared as the archive writer and
// reader make theirs. Nothing is kept from one input to the next.
//
// Streams longer than 16 KiB are rejected: every coded bit runs every model of the level twice (to
// code and to decode), and in the fuzzing build (AddressSanitizer, UBSan, coverage) a random 64 KiB
// stream at level 6 took 33 s, past the campaign's 30 s timeout, where 16 KiB took 10 s. The
// driver's segment tracking reaches each of its states within a few bytes (a type byte, four
// length bytes, an x86 header), so longer streams would mostly slow the campaign down.
#include <string>
#include <utility>
#include <vector>

#include "archive/coding_run.h"
#include "core/archive_io.h"
#include "core/memory_stats.h"
#include "fuzz_support.h"
#include "lurvik/lurvik.hpp"

namespace {

constexpr size_t kMaxStream = 16 * 1024;
int pinnedLevel = 0;  // 1..6, or 0: from the first byte

std::vector<uint8_t> encode(int32_t level, const uint8_t* stream, size_t n) {
    MemoryStats stats;
    CodingRun run(level, stats);
    lurvik::MemorySink sink;
    ArchiveOutput out(sink);
    run.startEncoding(out);
    for (size_t i = 0; i < n; ++i) run.encodeByte(stream[i]);
    run.flush();
    out.flush();
    if (out.position() != static_cast<int64_t>(sink.bytes.size()))
        fuzzing::fail("the output counts %lld bytes, the sink holds %zu", static_cast<long long>(out.position()),
                      sink.bytes.size());
    return std::move(sink.bytes);
}

void decodeAndCompare(int32_t level, const std::vector<uint8_t>& coded, const uint8_t* stream, size_t n) {
    MemoryStats stats;
    CodingRun run(level, stats);
    if (n > 0) run.prepareTables();
    lurvik::MemorySource source(coded.data(), coded.size());
    ArchiveInput in(source, 0);
    size_t i = 0;
    try {
        run.startDecoding(in);
        for (; i < n; ++i) {
            const int d = run.decodeByte();
            if (d != stream[i])
                fuzzing::fail("level %d: byte %zu of %zu decodes to %d, the stream holds %d (%zu coded bytes)", level,
                              i, n, d, stream[i], coded.size());
        }
    } catch (const ArchiveTruncated&) {
        fuzzing::fail("level %d: the coded stream of %zu bytes ends at byte %zu of %zu", level, coded.size(), i, n);
    }
    const int64_t left = in.countRest();
    if (left != 0) fuzzing::fail("level %d: %lld of %zu coded bytes left unread", level, static_cast<long long>(left),
                                 coded.size());
    if (!run.endedWithStream())
        fuzzing::fail("level %d: the decoding of %zu bytes does not end where the coded stream does", level, n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* l = std::getenv("LURVIK_FUZZ_LEVEL");
    if (l && *l >= '1' && *l <= '6' && l[1] == 0) pinnedLevel = *l - '0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;
    if (n > kMaxStream) return -1;
    const int32_t level = pinnedLevel > 0 ? pinnedLevel : 1 + data[0] % 6;
    const std::vector<uint8_t> coded = encode(level, stream, n);
    decodeAndCompare(level, coded, stream, n);
    return 0;
}
