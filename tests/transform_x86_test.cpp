// The x86 call-address transform: the rewritten operands of telling cases, the operands that must
// stay alone, and exact restoration by the byte-wise decoder.
#include <gtest/gtest.h>

#include <cstdint>

#include "transform_test_support.h"
#include "transforms/x86_transform.h"

namespace {
using namespace transform_testing;

// The reader starts at byte 0 of data whatever begin is: begin only goes into the header and the
// target sums, so large file offsets can be tried on small inputs.
Bytes encode(const Bytes& data, int64_t begin) {
    Input in(data);
    ScratchFile out;
    encodeX86(in.reader, out, static_cast<int64_t>(data.size()), begin, nullptr);
    return contentsOf(out);
}

// n bytes restored from payloads by a fresh decoder.
Bytes decode(const Bytes& payload, size_t n) {
    X86Decoder decoder;
    ByteFeed next(payload);
    Bytes out;
    // The decoder reads up to five bytes ahead, but not past the size in the current header, so
    // after n bytes it has drained its window and stands exactly at the payload's end.
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(decoder.decode(next)));
    EXPECT_EQ(next.pos, payload.size());  // every payload byte was taken, none beyond
    return out;
}

Bytes header(uint32_t length, uint32_t begin) {
    return {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
            uint8_t(begin >> 24),  uint8_t(begin >> 16),  uint8_t(begin >> 8),  uint8_t(begin)};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* what;
    Bytes input;
    uint32_t begin;
    Bytes rewritten;  // the bytes after the 8-byte header
};

TEST(X86Transform, RewritesOperandsToAbsoluteTargetsAndRestoresThem) {
    // With the opcode at 0, the top operand byte is at i = 4 and begin + 5 is added. In the
    // wrapping case 0x00FFFFFF + 0x105 = 0x01000104; bit 24 is set, so sign extension gives
    // 0xFF000104, stored as 04 01 00 FF.
    const Case cases[] = {
        {"call +0 at the start: target 5", {0xE8, 0, 0, 0, 0}, 0, {0xE8, 5, 0, 0, 0}},
        {"the segment's file offset is added", {0xE8, 0, 0, 0, 0}, 0x1234, {0xE8, 0x39, 0x12, 0, 0}},
        {"jump back to offset 0", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 0, {0xE9, 0, 0, 0, 0}},
        {"the target wraps in 25 bits",
         {0xE8, 0xFF, 0xFF, 0xFF, 0x00},
         0x100,
         {0xE8, 0x04, 0x01, 0x00, 0xFF}},
        {"top byte neither 00 nor FF", {0xE8, 0x11, 0x22, 0x33, 0x44}, 0, {0xE8, 0x11, 0x22, 0x33, 0x44}},
        {"shorter than 5 bytes", {0xE8, 0, 0, 0}, 0, {0xE8, 0, 0, 0}},
        {"other opcodes", {0xE7, 0, 0, 0, 0, 0xEA, 0, 0, 0, 0}, 0, {0xE7, 0, 0, 0, 0, 0xEA, 0, 0, 0, 0}},
        {"zeros after a call", {0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0xE8, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Decided from the end: the inner call (opcode at 1) becomes 6 first; the outer one then
        // reads E8 06 00 00 and adds 5.
        {"call inside an operand", {0xE8, 0xE8, 0, 0, 0, 0}, 0, {0xE8, 0xED, 0x06, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes payload = encode(c.input, c.begin);
        EXPECT_EQ(payload, concat(header(uint32_t(c.input.size()), c.begin), c.rewritten));
        EXPECT_EQ(decode(payload, c.input.size()), c.input);
    }
}

TEST(X86Transform, OperandsAcrossA64KiBBoundaryOfTheSegmentStayAlone) {
    // The operand's top byte lies at opcode + 4: 0xFFFB still ends at 0xFFFF, while 0xFFFC reaches
    // 0x10000. The encoder sees one block at a time and cannot rewrite such an operand, so the
    // decoder has to skip it too.
    for (uint32_t opcode : {0xFFFAu, 0xFFFBu, 0xFFFCu, 0xFFFFu, 0x10000u}) {
        SCOPED_TRACE(opcode);
        Bytes data(0x10010, 0x90);
        data[opcode] = 0xE8;
        for (int k = 1; k <= 4; ++k) data[opcode + k] = 0;
        const Bytes payload = encode(data, 0);
        const bool inside = (opcode >> 16) == ((opcode + 4) >> 16);
        // The displacement is zero and the target, opcode + 5, is not, so any nonzero operand byte
        // shows a rewrite. The 8 skips the header.
        const bool rewritten = payload[8 + opcode + 1] | payload[8 + opcode + 2] | payload[8 + opcode + 3] |
                               payload[8 + opcode + 4];
        EXPECT_EQ(rewritten, inside);
        EXPECT_EQ(decode(payload, data.size()), data);
    }
}

TEST(X86Transform, DenseCallsRoundTripWithSmallAndLargeOffsetsAndSegmentAfterSegment) {
    // Opcodes, 00/FF bytes and arbitrary bytes packed densely, over more than one 64 KiB block.
    Bytes data(0x1A000);
    // A fixed seed keeps the bytes the same on every run.
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 24;
        b = r < 64 ? 0xE8 : r < 96 ? 0xE9 : r < 160 ? 0x00 : r < 224 ? 0xFF : uint8_t(x >> 16);
    }
    const Bytes first(data.begin(), data.begin() + 70000);
    const Bytes second(data.begin() + 70000, data.end());
    for (uint32_t begin : {0u, 0x7FFF0000u, 0x00FFFFF0u}) {
        SCOPED_TRACE(begin);
        // One decoder reads both payloads, so it must empty its window before it takes the second
        // header. From 0x7FFF0000, the second begin is 0x80001170, which sets the sign bit of the
        // decoder's 32-bit field.
        const Bytes payload = concat(encode(first, begin), encode(second, begin + 70000));
        // Without this check, an encoder that rewrote nothing would pass the round trip.
        EXPECT_NE(Bytes(payload.begin() + 8, payload.begin() + 8 + 70000), first);
        EXPECT_EQ(decode(payload, data.size()), data);
    }
}

// The decoder finds rewritten operands by the same 00 or FF test, so any other top byte would
// leave one unrestored. For example, 0x00FFFFFF with begin 0x00FFFFFB sums to 0x01FFFFFF and is
// stored as 0xFFFFFFFF.
TEST(X86Transform, StoredTopByteStaysZeroOrFF) {
    for (uint32_t disp : {0x00000000u, 0x00FFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0x00800000u}) {
        for (uint32_t begin : {0u, 0x00FFFFFBu, 0x01000000u, 0xFFFFFFF0u}) {
            const Bytes in = {0xE8, uint8_t(disp), uint8_t(disp >> 8), uint8_t(disp >> 16),
                              uint8_t(disp >> 24)};
            const Bytes payload = encode(in, begin);
            // Index 12 is the 8-byte header plus the operand's top byte at 4.
            EXPECT_TRUE(payload[12] == 0x00 || payload[12] == 0xFF) << std::hex << disp << " " << begin;
            EXPECT_EQ(decode(payload, in.size()), in);
        }
    }
}

}  // namespace
