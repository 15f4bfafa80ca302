// Counted containers: what Array, String and Buf count in allocatedBytes and peakBytes, their
// alignment, growth and zero fill, and the circular reading of Buf.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/array.h"
#include "core/memory_stats.h"

namespace {

TEST(Array, CountsElementsPlusAlignmentAndStartsZeroAndAligned) {
    const int64_t before = allocatedBytes;
    {
        Array<int16_t, 16> a(13);
        EXPECT_EQ(allocatedBytes - before, 2 * 13 + 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
        for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i], 0);
        Array<uint8_t, 64> b(100);
        EXPECT_EQ(allocatedBytes - before, 2 * 13 + 16 + 100 + 64);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
        Array<uint32_t, 0> c(5);
        EXPECT_EQ(allocatedBytes - before, 2 * 13 + 16 + 100 + 64 + 20);
        EXPECT_GE(peakBytes, allocatedBytes);
    }
    EXPECT_EQ(allocatedBytes, before);
}

TEST(Array, PointerElementsCountAsThirtyTwoBitPointers) {
    const int64_t before = allocatedBytes;
    {
        Array<uint8_t*, 0> p(9);
        EXPECT_EQ(allocatedBytes - before, 9 * 4);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(p[i], nullptr);
    }
    EXPECT_EQ(allocatedBytes, before);
}

TEST(Array, EmptyArrayHoldsNoBlock) {
    const int64_t before = allocatedBytes;
    Array<int32_t, 16> a(0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(allocatedBytes, before);
}

TEST(Array, GrowingCountsTheNewBlockAndDropsTheOldElements) {
    const int64_t before = allocatedBytes;
    {
        Array<int32_t, 0> a(1);
        a[0] = 77;
        a.resize(3);  // new block of 3 counted, old 1 element taken off: 12 bytes, not 16
        EXPECT_EQ(allocatedBytes - before, 12);
        EXPECT_EQ(a[0], 77);
        EXPECT_EQ(a[1], 0);
        EXPECT_EQ(a[2], 0);
        const int32_t* block = a.data();
        a.resize(2);  // shrinking keeps the block and only changes n
        EXPECT_EQ(a.size(), 2);
        EXPECT_EQ(a.data(), block);
        EXPECT_EQ(allocatedBytes - before, 12);
    }
    // Destruction takes off the n in use (2 elements), so the capacity of the third stays counted.
    EXPECT_EQ(allocatedBytes - before, 4);
    allocatedBytes = before;
}

TEST(Array, PeakKeepsTheHighestCount) {
    const int64_t before = allocatedBytes;
    { Array<uint8_t, 0> big(1 << 20); }
    EXPECT_EQ(allocatedBytes, before);
    EXPECT_GE(peakBytes, before + (1 << 20));
}

TEST(String, AppendDoublesTheCapacity) {
    const int64_t before = allocatedBytes;
    {
        String s;
        EXPECT_EQ(s.size(), 1);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(allocatedBytes - before, 1);
        s.append("ab");
        EXPECT_EQ(s.size(), 3);
        EXPECT_EQ(s.length(), 2);
        EXPECT_STREQ(s.c_str(), "ab");
        EXPECT_EQ(allocatedBytes - before, 4);  // the block now holds 4 (1 -> 2 -> 4)
        const char* block = s.c_str();
        s.append("c");  // fits in the 4 reserved: no new block
        EXPECT_EQ(s.c_str(), block);
        EXPECT_STREQ(s.c_str(), "abc");
        EXPECT_EQ(s.size(), 4);
        EXPECT_EQ(allocatedBytes - before, 4);
        s.append("d");
        EXPECT_STREQ(s.c_str(), "abcd");
        EXPECT_EQ(allocatedBytes - before, 8);
        s.append("");
        EXPECT_STREQ(s.c_str(), "abcd");
        EXPECT_EQ(s.size(), 5);
    }
    EXPECT_EQ(allocatedBytes - before, 3);  // 8 held, 5 in use taken off
    allocatedBytes = before;
}

TEST(Array, PushBackOnAnEmptyArrayObtainsOneElement) {
    const int64_t before = allocatedBytes;
    {
        Array<char, 0> a;
        a.pushBack('x');
        EXPECT_EQ(a.size(), 1);
        EXPECT_EQ(a[0], 'x');
        EXPECT_EQ(allocatedBytes - before, 1);
        a.pushBack('y');
        a.pushBack('z');
        EXPECT_EQ(a.size(), 3);
        EXPECT_EQ(allocatedBytes - before, 4);
        EXPECT_EQ(a[0], 'x');
        EXPECT_EQ(a[2], 'z');
    }
    allocatedBytes = before;
}

TEST(Buf, ReadsPositionsModuloItsSize) {
    const int64_t before = allocatedBytes;
    {
        Buf b;
        EXPECT_EQ(b.size(), 0);
        b.setSize(16);
        EXPECT_EQ(allocatedBytes - before, 16);
        EXPECT_EQ(b[5], 0);
        b[3] = 42;
        EXPECT_EQ(b[3 + 16], 42);
        EXPECT_EQ(b[3 + 16 * 1000], 42);
        b[0xFFFFFFFFu] = 9;  // position -1 is the last cell
        EXPECT_EQ(b[15], 9);
        EXPECT_EQ(&b[7], &b[7 + 32]);
    }
    EXPECT_EQ(allocatedBytes, before);
}

}  // namespace
