// CodingState: the start of a run, the advance after each bit (partial byte, last four bytes,
// history, positions), what it counts in its run's MemoryStats, and the bytes it names for the
// models to ask for the next byte's tables with.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/coding_state.h"
#include "core/memory_stats.h"

namespace {

TEST(CodingState, StartsAtTheFirstBitOfAnEmptyRun) {
    MemoryStats stats;
    CodingState s(5, &stats);
    EXPECT_EQ(s.level, 5);
    EXPECT_EQ(s.memory, &stats);
    EXPECT_EQ(s.lastBit, 0);
    EXPECT_EQ(s.partialByte, 1);
    EXPECT_EQ(s.last4, 0u);
    EXPECT_EQ(s.bitPos, 0);
    EXPECT_EQ(s.bytePos, 0);
    EXPECT_EQ(s.notes, nullptr);
    EXPECT_EQ(s.history.size(), 0);  // sized by the run's owner
    EXPECT_EQ(s.random.word(0), 123456789u);
    EXPECT_EQ(stats.allocated, 64 * 4);  // the generator's words
    for (int32_t level = 0; level <= 9; ++level)
        EXPECT_EQ(CodingState(level, nullptr).memUnit(), 0x10000u << level) << level;
}

TEST(CodingState, UpdateCompletesBytesIntoTheHistory) {
    CodingState s(1, nullptr);
    s.history.setSize(16);
    const uint8_t bytes[] = {0xA5, 0x00, 0xFF, 0x3C, 0x81};
    for (int32_t k = 0; k < 5; ++k) {
        for (int32_t b = 7; b >= 0; --b) {
            // Between two bits the partial byte holds the bits so far behind a leading 1.
            ASSERT_EQ(s.partialByte, (bytes[k] | 0x100) >> (b + 1)) << k << " " << b;
            ASSERT_EQ(s.bitPos, 7 - b);
            s.lastBit = (bytes[k] >> b) & 1;
            s.update();
        }
        EXPECT_EQ(s.bytePos, k + 1);
        EXPECT_EQ(s.byteBack(1), bytes[k]);
        EXPECT_EQ(s.history[static_cast<uint32_t>(k)], bytes[k]);
    }
    EXPECT_EQ(s.last4, 0x00FF3C81u);
    for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(s.byteBack(i), static_cast<int32_t>((s.last4 >> (8 * (i - 1))) & 255));
}

TEST(CodingState, BytePositionWrapsAndTheHistoryWithIt) {
    CodingState s(0, nullptr);
    s.history.setSize(16);
    s.bytePos = 0x7FFFFFFF;
    for (int32_t b = 0; b < 8; ++b) {
        s.lastBit = 1;
        s.update();
    }
    EXPECT_EQ(s.bytePos, INT32_MIN);
    EXPECT_EQ(s.history[15], 0xFF);  // 0x7FFFFFFF modulo 16
    EXPECT_EQ(s.byteBack(1), 0xFF);
}

// The bytes aheadBytes names are those the next byte's contexts will follow: compressing, the byte
// being coded, once, at its fifth bit; decoding, at the last bit, the two bytes that bit completes,
// indexed by the bit.
TEST(CodingState, AheadBytesAreTheBytesTheNextByteFollows) {
    for (const bool known : {true, false}) {
        CodingState s(1, nullptr);
        s.history.setSize(16);
        for (const int32_t byte : {0x00, 0x5A, 0xFF}) {
            if (known) s.byteAhead = byte;
            int32_t named = 0;
            for (int32_t b = 7; b >= 0; --b) {
                int32_t ahead[2] = {-1, -1};
                const int32_t n = s.aheadBytes(ahead);
                s.lastBit = (byte >> b) & 1;
                if (known && n > 0) {
                    EXPECT_EQ(n, 1);
                    EXPECT_EQ(s.bitPos, 4);
                    EXPECT_EQ(ahead[0], byte);
                }
                if (!known && n > 0) {
                    EXPECT_EQ(n, 2);
                    EXPECT_EQ(s.bitPos, 7);
                    EXPECT_EQ(ahead[s.lastBit], byte);
                    EXPECT_EQ(ahead[1 - s.lastBit], byte ^ 1);
                }
                named += n;
                s.update();
            }
            EXPECT_EQ(named, known ? 1 : 2) << byte;
        }
    }
}

}  // namespace
