// Context rules of the level 4-9 models that the small golden inputs cannot reach or pin down:
// the sparse model's byte classes, the recurrence model's pair-distance buckets beyond 64 KiB, and
// the x86 model's opcode contexts with their prefix flags.
#include <gtest/gtest.h>

#include <initializer_list>

#include "components_test_support.h"
#include "core/logistic.h"
#include "models/recurrence_model.h"
#include "models/sparse_model.h"
#include "models/x86_model.h"

namespace {

TEST(SparseModel, ByteClasses) {
    struct Case {
        int32_t c, cls;
    };
    // Space and line feed are even (class 0); only the odd white-space codes have class 3.
    const Case cases[] = {{0x20, 0}, {0x0A, 0}, {0x00, 0}, {0x42, 0}, {0xFE, 0}, {0x09, 3}, {0x0B, 3},
                          {0x0D, 3}, {0x41, 1}, {0x59, 1}, {0x61, 1}, {0x79, 1}, {0x21, 2}, {0x2F, 2},
                          {0x3B, 2}, {0x3F, 2}, {0x5B, 2}, {0x5F, 2}, {0x7B, 2}, {0x7D, 2}, {0x5D, 2},
                          {0x01, 4}, {0x31, 4}, {0x39, 4}, {0x7F, 4}, {0x81, 4}, {0xFF, 4}};
    for (const Case& k : cases) EXPECT_EQ(byteClass(k.c), k.cls) << "byte " << k.c;
    // 26 odd letters, 16 odd punctuation characters, 3 odd white-space codes, 83 other odd values.
    int32_t count[5] = {};
    for (int32_t c = 0; c < 256; ++c) ++count[byteClass(c)];
    EXPECT_EQ(count[0], 128);
    EXPECT_EQ(count[1], 26);
    EXPECT_EQ(count[2], 16);
    EXPECT_EQ(count[3], 3);
    EXPECT_EQ(count[4], 83);
}

TEST(RecurrenceModel, PairDistanceBuckets) {
    struct Case {
        uint32_t d;
        int32_t want;
    };
    // 0x10000 is the first distance of the middle bucket and 0x1000000 the first of the top one;
    // the buckets join without a gap because ilog(0x100) = 128 lies just above ilog(0xFFFF).
    const Case cases[] = {{0, 0},
                          {1, 0},
                          {2, ilog(2)},
                          {0xFFFF, ilog(0xFFFF)},
                          {0x10000, ilog(0x100) + 128},
                          {0x123456, ilog(0x1234) + 128},
                          {0xFFFFFF, ilog(0xFFFF) + 128},
                          {0x1000000, ilog(0x100) + 256},
                          {0xFFFFFFFFu, ilog(0xFFFF) + 256}};
    for (const Case& k : cases) EXPECT_EQ(pairDistanceBucket(k.d), k.want) << "distance " << k.d;
    EXPECT_EQ(ilog(0x100), 128);
    EXPECT_LT(pairDistanceBucket(0xFFFF), pairDistanceBucket(0x10000));
    EXPECT_LT(pairDistanceBucket(0xFFFFFF), pairDistanceBucket(0x1000000));
    // Bucket values stay below 512, so (g >> 2) never reaches the pair field at bit 9.
    EXPECT_LT(pairDistanceBucket(0xFFFFFFFFu) >> 2, 1 << 9);
}

class X86ModelTest : public ::testing::Test {
   protected:
    void codeBytes(std::initializer_list<int32_t> bytes) {
        for (int32_t c : bytes) run.codeByte(c);
    }
    uint32_t opcodeContext(int32_t i, uint32_t b) const { return ::opcodeContext(run.state, i, b); }
    testing_support::TestRun run;
};

TEST_F(X86ModelTest, OpcodeContexts) {
    // The bytes 1..4 back are FD, 8B, 0F, 67 after this.
    codeBytes({0x67, 0x0F, 0x8B, 0xFD});
    // i = 0: the opcode is the byte just completed, m is 0; 8B and 0F before it give 0 + 4 * 1.
    EXPECT_EQ(opcodeContext(0, 0), 4u | 0xFDu << 4);
    // i = 1: opcode 8B, prefixes 0F (1) and 67 (3 * 4), ModRM FD AND C7 = C5, b in bits 20..27.
    EXPECT_EQ(opcodeContext(1, 0xAB), 13u | 0x8Bu << 4 | 0xC5u << 12 | 0xABu << 20);
    // i = 2: opcode 0F; 67 before it and a zero byte (no prefix) before that.
    EXPECT_EQ(opcodeContext(2, 0), 3u | 0x0Fu << 4 | (0x8Bu & 0xC7u) << 12);

    // A byte 66 two bytes back and a byte 0F three bytes back give f = 2 + 4 * 1 = 6 for i = 0.
    codeBytes({0x0F, 0x66, 0x90});
    EXPECT_EQ(opcodeContext(0, 0) & 15u, 6u);
    EXPECT_EQ(opcodeContext(0, 0) >> 4, 0x90u);
}

}  // namespace
