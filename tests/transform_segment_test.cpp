// Segment detection and framing: where JPEG and x86 segments begin and end, the framing of plain
// data, and the decoding of framed streams back to the input (real machine code included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "transform_test_support.h"
#include "transforms/segment_framing.h"

namespace {
using namespace transform_testing;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A baseline JPEG's marker sequence: SOI, APP0, SOF0 (precision 8), SOS, scan data with a stuffed
// zero and a restart marker, EOI.
Bytes jpegMarkers() {
    return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0} + Bytes(9, 0x01) +
           Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03} + Bytes(9, 0x11) +
           Bytes{0xFF, 0xDA, 0x00, 0x0C} + Bytes(10, 0x22) + Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56} +
           Bytes{0xFF, 0xD9};
}

struct Expected {
    int type;
    uint32_t length;
};

void expectSegments(const Bytes& data, std::initializer_list<Expected> expected) {
    const Bytes framed = frame(data);
    const std::vector<Segment> got = segmentsOf(framed);
    ASSERT_EQ(got.size(), expected.size());
    size_t k = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(got[k].type, e.type) << "segment " << k;
        EXPECT_EQ(got[k].length, e.length) << "segment " << k;
        ++k;
    }
    EXPECT_EQ(decodeFramed(framed, data.size()), data);
}

TEST(SegmentFraming, EmptyBlockWritesNothingAndPlainDataIsOneSegment) {
    EXPECT_TRUE(frame(Bytes{}).empty());
    EXPECT_EQ(frame(text("abc")), (Bytes{0, 0, 0, 0, 3, 'a', 'b', 'c'}));
}

TEST(SegmentFraming, BaselineJpegBecomesOneSegmentEndingAfterItsEndMarker) {
    const Bytes jpeg = jpegMarkers();
    const uint32_t n = uint32_t(jpeg.size());
    // From the file's first byte: no zero-length plain segment before it.
    expectSegments(jpeg + text("tail"), {{1, n}, {0, 4}});
    expectSegments(text("head") + jpeg + text("tail"), {{0, 4}, {1, n}, {0, 4}});
    // Without an ending marker the JPEG runs to the end of the block.
    expectSegments(text("head") + Bytes(jpeg.begin(), jpeg.end() - 2), {{0, 4}, {1, n - 2}});
}

TEST(SegmentFraming, JpegPatternsTooFarApartOrNotBaselineStayPlain) {
    const Bytes jpeg = jpegMarkers();
    const size_t sof = 20, sos = 39;  // offsets of FF C0 and FF DA in jpegMarkers()
    ASSERT_EQ(jpeg[sof + 1], 0xC0);
    ASSERT_EQ(jpeg[sos + 1], 0xDA);
    Bytes progressive = jpeg;
    progressive[sof + 1] = 0xC2;
    expectSegments(progressive, {{0, uint32_t(jpeg.size())}});

    // The scan marker must end less than 4096 bytes after the frame pattern, which ends at sof + 4.
    const size_t lastGapFound = 4095 - (sos + 1) + (sof + 4);
    for (size_t gap : {lastGapFound, lastGapFound + 1}) {
        Bytes spread(jpeg.begin(), jpeg.begin() + sos);
        spread = spread + Bytes(gap, 0x11) + Bytes(jpeg.begin() + sos, jpeg.end());
        if (gap == lastGapFound)
            expectSegments(spread, {{1, uint32_t(spread.size())}});
        else
            expectSegments(spread, {{0, uint32_t(spread.size())}});
    }
}

// NOPs with five calls of one target, 20 bytes apart, the first opcode at 100.
Bytes callsOfOneTarget(size_t size) {
    Bytes code(size, 0x90);
    const uint32_t target = 0x2000;
    for (uint32_t p = 100; p <= 180; p += 20) {
        const uint32_t d = target - (p + 5);
        code[p] = 0xE8;
        for (int k = 0; k < 4; ++k) code[p + 1 + k] = uint8_t(d >> (8 * k));
    }
    return code;
}

// The fifth call is the fourth hit; the segment starts one byte before the first call's opcode and
// ends at the top operand byte of the last hit of its own scan, once 4096 more bytes have passed
// without a hit.
TEST(SegmentFraming, CallsOfOneTargetBecomeAnX86SegmentAfterFourHits) {
    const Bytes code = callsOfOneTarget(8000);
    expectSegments(code, {{0, 99}, {2, 85}, {0, 8000 - 184}});

    // Three calls are not enough.
    Bytes few = code;
    for (uint32_t p = 160; p <= 180; p += 20) few[p] = 0x90;
    expectSegments(few, {{0, 8000}});
}

TEST(SegmentFraming, RealMachineCodeBecomesX86SegmentsAndDecodesBack) {
    Bytes elf;
    for (const char* name : {"/usr/bin/cmake", "/usr/bin/ls", "/bin/ls", "/usr/bin/sh"}) {
        std::ifstream f(name, std::ios::binary);
        elf.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (!elf.empty()) break;
    }
    if (elf.empty()) GTEST_SKIP() << "no ELF program found";
    if (elf.size() > (4u << 20)) elf.resize(4u << 20);
    const Bytes framed = frame(elf);
    int x86 = 0;
    uint64_t covered = 0;
    for (const Segment& s : segmentsOf(framed)) {
        x86 += s.type == 2;
        covered += s.length;
    }
    EXPECT_GT(x86, 0);
    EXPECT_EQ(covered, elf.size());
    EXPECT_EQ(decodeFramed(framed, elf.size()), elf);
}

TEST(SegmentFraming, InputEndingEarlyFramesWhatWasRead) {
    Input in(text("short"));
    ScratchFile out;
    encodeSegments(in.reader, out, 100, nullptr);
    EXPECT_EQ(contentsOf(out), (Bytes{0, 0, 0, 0, 5, 's', 'h', 'o', 'r', 't'}));
}

TEST(SegmentFraming, ABlockFurtherOnRecordsItsOffsetInTheX86Header) {
    const Bytes code = callsOfOneTarget(6000);
    Input in(Bytes(3000, 'p') + code);
    in.reader.seek(3000);
    ScratchFile out;
    encodeSegments(in.reader, out, 6000, nullptr);
    const Bytes framed = contentsOf(out);
    ASSERT_EQ(segmentsOf(framed).size(), 3u);
    // After the plain segment of 99 bytes and the x86 segment's header: its length, and its
    // offset 3000 + 99 in the entry.
    const size_t payload = 5 + 99 + 5;
    EXPECT_EQ(Bytes(framed.begin() + payload, framed.begin() + payload + 8), (Bytes{0, 0, 0, 85, 0, 0, 0x0C, 0x1B}));
    EXPECT_EQ(decodeFramed(framed, 6000), code);
}

TEST(SegmentFraming, ScratchTablesAreCountedWhileTheyLive) {
    MemoryStats plain, x86;
    frame(text("plain text only"), &plain);
    EXPECT_EQ(plain.allocated, 0);
    EXPECT_EQ(plain.peak, 2 * 256 * 4);  // the detector's two tables
    frame(callsOfOneTarget(8000), &x86);
    EXPECT_EQ(x86.allocated, 0);
    EXPECT_EQ(x86.peak, 0x10000);  // the x86 work buffer, once the detector is done
}

TEST(SegmentFraming, LengthWithSignBitDecodesAsOneByte) {
    EXPECT_EQ(decodeFramed(Bytes{0, 0x80, 0, 0, 0, 'x', 7, 0, 0, 0, 1, 'y'}, 2), text("xy"));
}

}  // namespace
