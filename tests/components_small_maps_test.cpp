// SmallStationaryContextMap rows and updates, BH<N> move-to-front and replacement, and the run
// records of RunContextMap.
#include <gtest/gtest.h>

#include <cstring>

#include "components/bucket_hash.h"
#include "components/mixer.h"
#include "components/run_context_map.h"
#include "components/small_stationary_context_map.h"
#include "components_test_support.h"
#include "core/logistic.h"

namespace {

class SmallMaps : public ::testing::Test {
protected:
    void codeBit(int32_t y) { run.codeBit(y); }
    int32_t bitOf(int32_t c) const { return run.bitOf(c); }

    testing_support::TestRun run;
    CodingState& state = run.state;
    int32_t& lastBit = run.state.lastBit;
    Mixer mixer{state, 8, 1, 1, 0};
};

TEST_F(SmallMaps, StationaryMapChoosesRowsByTheLowBits) {
    SmallStationaryContextMap sm(state, 0x20000);
    EXPECT_EQ(sm.entry(0), 32768);
    EXPECT_EQ(sm.entry(65535), 32768);
    sm.set(1000);
    EXPECT_EQ(sm.row(), 0xE800u);  // the row of 1000 AND 255 = 232
    sm.set(232);
    EXPECT_EQ(sm.row(), 0xE800u);
    SmallStationaryContextMap big(state, 0x40000);
    big.set(1000);
    EXPECT_EQ(big.row(), 1000u * 256 % 0x20000);
}

TEST_F(SmallMaps, StationaryMapLearnsTheEntryOfThePreviousBit) {
    SmallStationaryContextMap sm(state, 0x20000);
    sm.set(7);
    mixer.train();
    sm.mix(mixer);  // trains entry 0 (the initial choice) on lastBit 0, chooses row 7, entry 1
    EXPECT_EQ(mixer.input(0), stretch(32768 >> 4));
    EXPECT_EQ(sm.entry(0), 32768 + ((0 - 32768 + 64) >> 7));
    codeBit(1);
    mixer.train();
    sm.mix(mixer);
    EXPECT_EQ(sm.entry(7 * 256 + 1), 33024);  // 32768 + (32768 + 64) >> 7
    EXPECT_EQ(mixer.input(0), stretch(32768 >> 4));  // entry 7 * 256 + 3, untouched so far
    // Long runs stop at 65473 (ones) and 64 (zeros).
    for (int i = 0; i < 3000; ++i) {
        lastBit = 1;
        mixer.train();
        sm.mix(mixer);
    }
    EXPECT_EQ(sm.entry(7 * 256 + 3), 65473);
    for (int i = 0; i < 3000; ++i) {
        lastBit = 0;
        mixer.train();
        sm.mix(mixer);
    }
    EXPECT_EQ(sm.entry(7 * 256 + 3), 64);
}

uint16_t checksumOf(BH<4>& bh, int64_t k) {
    uint16_t c;
    std::memcpy(&c, bh.bucket(k), 2);
    return c;
}

TEST(BucketHash, FindMovesToFrontAndKeepsData) {
    BH<4> bh(nullptr, 64);
    // i = chk << 16 has checksum chk and group 0.
    uint8_t* a = bh.find(1u << 16);
    EXPECT_EQ(a, bh.bucket(0) + 2);
    a[0] = 10;
    a[1] = 11;
    EXPECT_EQ(bh.find(1u << 16), a);  // the same hash again: same bucket, nothing moves
    EXPECT_EQ(a[0], 10);
    for (uint16_t c = 2; c <= 8; ++c) {
        uint8_t* p = bh.find(static_cast<uint32_t>(c) << 16);  // claims the free bucket, moves it first
        EXPECT_EQ(p, bh.bucket(0) + 2);
        p[0] = static_cast<uint8_t>(10 * c);
        p[1] = static_cast<uint8_t>(10 * c + 1);
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(checksumOf(bh, k), 8 - k) << "bucket " << k;
    // A hit at position 5 (checksum 3) moves it to the front; buckets 0..4 move up by one.
    uint8_t* p = bh.find(3u << 16);
    EXPECT_EQ(p, bh.bucket(0) + 2);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 31);
    const uint16_t order[8] = {3, 8, 7, 6, 5, 4, 2, 1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(checksumOf(bh, k), order[k]) << "bucket " << k;
        EXPECT_EQ(bh.bucket(k)[2], 10 * order[k]) << "bucket " << k;
    }
}

TEST(BucketHash, NinthHashDropsTheLowerPriorityOfTheLastTwo) {
    for (int lowerIsSix = 0; lowerIsSix < 3; ++lowerIsSix) {
        BH<4> bh(nullptr, 64);
        for (uint16_t c = 1; c <= 8; ++c) bh.find(static_cast<uint32_t>(c) << 16)[0] = static_cast<uint8_t>(c);
        // Group now holds checksums 8..1 in buckets 0..7: bucket 6 is checksum 2, bucket 7 checksum 1.
        bh.bucket(6)[2] = lowerIsSix == 1 ? 5 : (lowerIsSix == 0 ? 9 : 7);
        bh.bucket(7)[2] = 7;
        const bool dropSix = lowerIsSix == 1;  // bucket 6 has lower priority; ties drop bucket 7
        uint8_t* p = bh.find(9u << 16);
        EXPECT_EQ(p, bh.bucket(0) + 2);
        EXPECT_EQ(checksumOf(bh, 0), 9);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        const uint16_t keepSeven[8] = {9, 8, 7, 6, 5, 4, 3, 2};  // checksum 1 dropped
        const uint16_t keepSix[8] = {9, 8, 7, 6, 5, 4, 3, 1};   // checksum 2 dropped
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(checksumOf(bh, k), dropSix ? keepSix[k] : keepSeven[k]) << lowerIsSix << " bucket " << k;
        // Other groups were not touched.
        for (int k = 8; k < 64; ++k) EXPECT_EQ(checksumOf(bh, k), 0) << "bucket " << k;
    }
}

TEST(BucketHash, AFreeBucketIsClaimedBeforeALaterMatch) {
    BH<4> bh(nullptr, 64);
    bh.find(1u << 16)[0] = 1;
    bh.find(2u << 16)[0] = 2;  // group: checksum 2, checksum 1
    bh.bucket(0)[2] = 0;       // the owner frees bucket 0
    uint8_t* p = bh.find(1u << 16);
    EXPECT_EQ(p, bh.bucket(0) + 2);
    EXPECT_EQ(checksumOf(bh, 0), 1);
    EXPECT_EQ(checksumOf(bh, 1), 1);  // the older bucket with checksum 1 stays behind it
}

TEST(BucketHash, GroupAndChecksumComeFromTheHash) {
    BH<9> bh(nullptr, 1024);
    const uint32_t i = 0xDEADBEEFu;
    uint8_t* p = bh.find(i);
    const uint32_t g = (i << 3) & 1023;
    EXPECT_EQ(p, bh.bucket(g) + 2);
    uint16_t c;
    std::memcpy(&c, bh.bucket(g), 2);
    EXPECT_EQ(c, (0xDEADBEEFu ^ 0xDEADu) & 0xFFFF);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bh.bucket(0)) % 64, 0u);
}

TEST_F(SmallMaps, RunRecordCountsEqualBytes) {
    RunContextMap rm(state, 1 << 12);
    const uint32_t cx = 0x1234567u;
    const int32_t x = 0x9A, y = 0x17;
    auto codeByte = [this](int32_t c) { run.codeByte(c); };
    rm.set(cx);
    EXPECT_EQ(rm.current()[0], 0);  // never completed
    const int32_t bytes[4] = {x, x, x, y};
    const int32_t counts[4] = {1, 2, 3, 1};
    for (int k = 0; k < 4; ++k) {
        codeByte(bytes[k]);
        rm.set(cx);
        EXPECT_EQ(rm.current()[0], counts[k]) << "byte " << k;
        EXPECT_EQ(rm.current()[1], bytes[k]) << "byte " << k;
    }
    // Counts stop at 255.
    for (int k = 0; k < 300; ++k) {
        codeByte(y);
        rm.set(cx);
    }
    EXPECT_EQ(rm.current()[0], 255);
}

TEST_F(SmallMaps, RunVoteFollowsTheRunByte) {
    RunContextMap rm(state, 1 << 12);
    const int32_t x = 0xB0;  // 1011 0000
    for (int k = 0; k < 3; ++k) {
        rm.set(42);
        for (int b = 0; b < 8; ++b) codeBit(bitOf(x));
    }
    rm.set(42);  // count 3 with byte x
    mixer.train();
    rm.mix(mixer);
    EXPECT_EQ(mixer.input(0), ilog(4) * 8);  // bitPos 0: always a vote, bit 7 of x is 1
    codeBit(1);
    mixer.train();
    rm.mix(mixer);
    EXPECT_EQ(mixer.input(0), -ilog(4) * 8);  // bit 6 is 0
    codeBit(1);  // disagrees
    mixer.train();
    rm.mix(mixer);
    EXPECT_EQ(mixer.input(0), 0);
}

TEST(SmallMapsMemory, CountTheirTablesInTheRunsStats) {
    testing_support::TestRun run;
    const int64_t before = run.stats.allocated;
    {
        SmallStationaryContextMap sm(run.state, 0x40000);
        EXPECT_EQ(run.stats.allocated - before, 0x40000);
    }
    {
        BH<9> bh(&run.stats, 1024);
        EXPECT_EQ(run.stats.allocated - before, 9 * 1024 + 64);
    }
    {
        RunContextMap rm(run.state, 1 << 16);
        EXPECT_EQ(run.stats.allocated - before, (1 << 16) + 64);
    }
    EXPECT_EQ(run.stats.allocated, before);
}

}  // namespace
