// APM: the identity curve of a fresh map, which bins a probability uses, and training one call late.
#include <gtest/gtest.h>

#include "components/apm.h"
#include "components_test_support.h"

namespace {

const uint16_t kIdentityRow[33] = {0,     32,    48,    96,    160,   256,   432,   720,   1168,  1920,  3104,
                                   4960,  7808,  11952, 17616, 24736, 32752, 40784, 47904, 53568, 57712, 60560,
                                   62416, 63600, 64352, 64800, 65088, 65264, 65360, 65424, 65472, 65488, 65520};

TEST(APM, EveryContextStartsWithTheIdentityCurve) {
    testing_support::TestRun run;
    APM a(run.state, 300);
    EXPECT_EQ(a.contexts(), 300);
    for (int32_t c : {0, 1, 299})
        for (int32_t j = 0; j < 33; ++j) EXPECT_EQ(a.entry(c * 33 + j), kIdentityRow[j]) << c << " " << j;
}

TEST(APM, FreshOutputsAreAboutTheInput) {
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    const struct {
        int32_t pr, out;
    } cases[] = {{2047, 2047}, {2048, 2050}, {100, 99}, {4095, 4094}, {0, 0}};
    for (int32_t y = 0; y < 2; ++y) {
        lastBit = y;  // the first call trains bins 0 and 1 of context 0, which none of these reads
        for (const auto& c : cases) {
            APM a(run.state, 2);
            EXPECT_EQ(a.refine(c.pr, 1), c.out) << "pr=" << c.pr;
        }
    }
}

TEST(APM, TrainsTheTwoBinsOfThePreviousCall) {
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    APM a(run.state, 4);
    lastBit = 1;
    a.refine(2048, 2);  // trains bins 0 and 1 of context 0; chooses bins 16, 17 of context 2
    EXPECT_EQ(a.entry(0), 0 + (65662 >> 7));
    EXPECT_EQ(a.entry(1), 32 + ((65662 - 32) >> 7));
    EXPECT_EQ(a.entry(2), 48);
    EXPECT_EQ(a.entry(2 * 33 + 16), 32752);
    lastBit = 0;
    a.refine(4095, 3);  // now bins 16 and 17 of context 2 learn the 0, by the same rule both
    EXPECT_EQ(a.entry(2 * 33 + 16), 32752 - 256);
    EXPECT_EQ(a.entry(2 * 33 + 17), 40784 - 319);
    EXPECT_EQ(a.entry(2 * 33 + 15), 24736);
    EXPECT_EQ(a.entry(2 * 33 + 18), 47904);
    lastBit = 1;
    a.refine(0, 0);  // pr 4095 used bins 31 and 32 of context 3
    EXPECT_EQ(a.entry(3 * 33 + 31), 65488 + ((65662 - 65488) >> 7));
    EXPECT_EQ(a.entry(3 * 33 + 32), 65520 + ((65662 - 65520) >> 7));
    EXPECT_EQ(a.entry(3 * 33 + 30), 65472);
    a.refine(0, 0);  // pr 0 used bins 0 and 1 of context 0
    EXPECT_EQ(a.entry(0), 512 + ((65662 - 512) >> 7));
}

TEST(APM, BinsStopAtBothEndsOfTheirRange) {
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    APM a(run.state, 1);
    lastBit = 1;
    for (int i = 0; i < 4000; ++i) a.refine(2047, 0);
    EXPECT_EQ(a.entry(16), 65535);
    EXPECT_EQ(a.entry(17), 65535);
    EXPECT_EQ(a.refine(2047, 0), 65535 * 128 >> 11);
    lastBit = 0;
    for (int i = 0; i < 4000; ++i) a.refine(2047, 0);
    EXPECT_EQ(a.entry(16), 0);
    EXPECT_EQ(a.entry(17), 0);
    EXPECT_EQ(a.refine(2047, 0), 0);
}

TEST(APM, ReadyBlocksRefineAsEveryRowOnItsOwn) {
    // Contexts of 600 (the last block short): one APM checks its rows call by call, the other
    // readies the block of the context first and refines with the input stretched beforehand.
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    APM rows(run.state, 600), blocks(run.state, 600);
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t cx = static_cast<int32_t>((seed >> 8) % 600);
        const int32_t pr = static_cast<int32_t>((seed >> 4) & 4095);
        lastBit = static_cast<int32_t>(seed >> 31);
        blocks.readyBlock(cx);
        ASSERT_EQ(blocks.refineRow(stretch(pr), blocks.row(cx)), rows.refine(pr, cx)) << i;
    }
    blocks.readyBlock(599);  // the short block stops at the last context
    for (int64_t e = 0; e < 600 * 33; ++e) ASSERT_EQ(blocks.entry(e), rows.entry(e)) << e;
}

TEST(APM, CountsItsBinsInTheRunsStats) {
    testing_support::TestRun run;
    const int64_t before = run.stats.allocated;
    {
        APM a(run.state, 65536);
        EXPECT_EQ(run.stats.allocated - before, 65536 * 33 * 2);  // about 4.1 MiB
    }
    EXPECT_EQ(run.stats.allocated, before);
    EXPECT_EQ(run.stats.peak, before + 65536 * 33 * 2);
}

}  // namespace
