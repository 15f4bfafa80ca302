// Counted containers: what Array, String and Buf count in the MemoryStats named at construction
// (allocated and peak), their alignment, growth and zero fill, and the circular reading of Buf.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/array.h"
#include "core/memory_stats.h"

namespace {

TEST(Array, CountsElementsPlusAlignmentAndStartsZeroAndAligned) {
    MemoryStats stats;
    {
        Array<int16_t, 16> a(&stats, 13);
        EXPECT_EQ(stats.allocated, 2 * 13 + 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
        for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i], 0);
        Array<uint8_t, 64> b(&stats, 100);
        EXPECT_EQ(stats.allocated, 2 * 13 + 16 + 100 + 64);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
        Array<uint32_t, 0> c(&stats, 5);
        EXPECT_EQ(stats.allocated, 2 * 13 + 16 + 100 + 64 + 20);
        EXPECT_EQ(stats.peak, stats.allocated);
    }
    EXPECT_EQ(stats.allocated, 0);
}

TEST(Array, PointerElementsCountAsThirtyTwoBitPointers) {
    MemoryStats stats;
    {
        Array<uint8_t*, 0> p(&stats, 9);
        EXPECT_EQ(stats.allocated, 9 * 4);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(p[i], nullptr);
    }
    EXPECT_EQ(stats.allocated, 0);
}

TEST(Array, EmptyArrayHoldsNoBlock) {
    MemoryStats stats;
    Array<int32_t, 16> a(&stats, 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(stats.allocated, 0);
    EXPECT_EQ(stats.peak, 0);
}

TEST(Array, EachCountsInItsOwnStatsAndNullCountsNowhere) {
    MemoryStats one, two;
    Array<uint8_t, 0> a(&one, 10);
    Array<uint8_t, 0> b(&two, 30);
    Array<uint8_t, 0> uncounted(nullptr, 1000);
    EXPECT_EQ(one.allocated, 10);
    EXPECT_EQ(two.allocated, 30);
    EXPECT_EQ(a.stats(), &one);
    EXPECT_EQ(uncounted.stats(), nullptr);
    uncounted.resize(5000);
    uncounted[4999] = 1;
    EXPECT_EQ(one.allocated + two.allocated, 40);
    // A move takes the block and its count along: the count stays where it was made.
    Array<uint8_t, 0> moved(std::move(b));
    EXPECT_EQ(moved.stats(), &two);
    EXPECT_EQ(moved.size(), 30);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(two.allocated, 30);
}

TEST(Array, GrowingCountsTheNewBlockAndDropsTheOldElements) {
    MemoryStats stats;
    {
        Array<int32_t, 0> a(&stats, 1);
        a[0] = 77;
        a.resize(3);  // new block of 3 counted, old 1 element taken off: 12 bytes, not 16
        EXPECT_EQ(stats.allocated, 12);
        EXPECT_EQ(stats.peak, 16);  // both blocks were counted for a moment
        EXPECT_EQ(a[0], 77);
        EXPECT_EQ(a[1], 0);
        EXPECT_EQ(a[2], 0);
        const int32_t* block = a.data();
        a.resize(2);  // shrinking keeps the block and only changes n
        EXPECT_EQ(a.size(), 2);
        EXPECT_EQ(a.data(), block);
        EXPECT_EQ(stats.allocated, 12);
    }
    // Destruction takes off the n in use (2 elements), so the capacity of the third stays counted.
    EXPECT_EQ(stats.allocated, 4);
}

TEST(Array, PeakKeepsTheHighestCount) {
    MemoryStats stats;
    { Array<uint8_t, 0> big(&stats, 1 << 20); }
    Array<uint8_t, 0> small(&stats, 10);
    EXPECT_EQ(stats.allocated, 10);
    EXPECT_EQ(stats.peak, 1 << 20);
}

TEST(String, AppendDoublesTheCapacity) {
    MemoryStats stats;
    {
        String s(&stats);
        EXPECT_EQ(s.size(), 1);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(stats.allocated, 1);
        s.append("ab");
        EXPECT_EQ(s.size(), 3);
        EXPECT_EQ(s.length(), 2);
        EXPECT_STREQ(s.c_str(), "ab");
        EXPECT_EQ(stats.allocated, 4);  // the block now holds 4 (1 -> 2 -> 4)
        const char* block = s.c_str();
        s.append("c");  // fits in the 4 reserved: no new block
        EXPECT_EQ(s.c_str(), block);
        EXPECT_STREQ(s.c_str(), "abc");
        EXPECT_EQ(s.size(), 4);
        EXPECT_EQ(stats.allocated, 4);
        s.append("d");
        EXPECT_STREQ(s.c_str(), "abcd");
        EXPECT_EQ(stats.allocated, 8);
        s.append("");
        EXPECT_STREQ(s.c_str(), "abcd");
        EXPECT_EQ(s.size(), 5);
    }
    EXPECT_EQ(stats.allocated, 3);  // 8 held, 5 in use taken off
    String given(&stats, "text");
    EXPECT_STREQ(given.c_str(), "text");
    EXPECT_EQ(given.length(), 4);
}

TEST(Array, PushBackOnAnEmptyArrayObtainsOneElement) {
    MemoryStats stats;
    Array<char, 0> a(&stats);
    a.pushBack('x');
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(a[0], 'x');
    EXPECT_EQ(stats.allocated, 1);
    a.pushBack('y');
    a.pushBack('z');
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(stats.allocated, 4);
    EXPECT_EQ(a[0], 'x');
    EXPECT_EQ(a[2], 'z');
}

// A sanitizer build maps its blocks between guard regions and fills nothing ahead.
#if defined(__SANITIZE_ADDRESS__)
#define FILLS_AHEAD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILLS_AHEAD 0
#endif
#endif
#if !defined(FILLS_AHEAD) && defined(__linux__)
#define FILLS_AHEAD 1
#endif

#if FILLS_AHEAD
// Filled ahead on several threads, a mapped block is backed in every page before it is used, and
// still reads as zeros.
TEST(Array, FillThreadsBackEveryPageOfAMappedBlock) {
    MemoryStats stats;
    stats.fillThreads = 3;
    const int64_t n = (int64_t{9} << 20) + 123;  // shares of unequal size, a last partial page
    Array<uint8_t> a(&stats, n);
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t start = reinterpret_cast<uintptr_t>(&a[0]) & ~static_cast<uintptr_t>(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&a[0]) + static_cast<uintptr_t>(n);
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(start), end - start, resident.data()), 0);
    size_t backed = 0;
    for (unsigned char r : resident) backed += r & 1;
    EXPECT_EQ(backed, resident.size());
    int64_t nonZero = 0;
    for (int64_t i = 0; i < n; ++i) nonZero += a[i] != 0;
    EXPECT_EQ(nonZero, 0);
}
#endif

TEST(Buf, ReadsPositionsModuloItsSize) {
    MemoryStats stats;
    {
        Buf b(&stats);
        EXPECT_EQ(b.size(), 0);
        b.setSize(16);
        EXPECT_EQ(stats.allocated, 16);
        EXPECT_EQ(b.mask(), 15u);
        EXPECT_EQ(b[5], 0);
        b[3] = 42;
        EXPECT_EQ(b[3 + 16], 42);
        EXPECT_EQ(b[3 + 16 * 1000], 42);
        b[0xFFFFFFFFu] = 9;  // position -1 is the last cell
        EXPECT_EQ(b[15], 9);
        EXPECT_EQ(&b[7], &b[7 + 32]);
    }
    EXPECT_EQ(stats.allocated, 0);
}

}  // namespace
