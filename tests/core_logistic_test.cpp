// squash, stretch and ilog: their telling values, and every table entry checked against the rule
// that defines it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/logistic.h"

namespace {

// The 33 knots of squash, entry i at stretched value (i - 16) * 128.
const int32_t kKnots[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                            310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                            3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

TEST(Squash, TellingValues) {
    const struct {
        int32_t d, p;
    } cases[] = {{0, 2047},        {2047, 4094},     {2048, 4095}, {-2047, 1},       {-2048, 0},
                 {-1, 2043},       {1, 2051},        {127, 2545},  {-128, 1546},     {128, 2549},
                 {INT_MAX, 4095},  {INT_MIN, 0},     {1 << 20, 4095}, {-(1 << 20), 0}};
    for (const auto& c : cases) EXPECT_EQ(squash(c.d), c.p) << "d=" << c.d;
}

TEST(Squash, InterpolatesBetweenItsKnotsEverywhere) {
    for (int32_t d = -2047; d <= 2047; ++d) {
        const int32_t i = static_cast<int32_t>(std::floor(d / 128.0)) + 16;
        const int32_t w = d - (i - 16) * 128;
        ASSERT_EQ(squash(d), (kKnots[i] * (128 - w) + kKnots[i + 1] * w + 64) >> 7) << "d=" << d;
        if (d > -2047) {
            ASSERT_GE(squash(d), squash(d - 1)) << "d=" << d;
        }
    }
    for (int32_t i = 1; i < 32; ++i) EXPECT_EQ(squash((i - 16) * 128), kKnots[i]) << "knot " << i;
}

TEST(Stretch, TellingValues) {
    const struct {
        int32_t p, d;
    } cases[] = {{0, -2047},   {1, -2047}, {2, -1984}, {3, -1856}, {100, -951},  {1000, -292},
                 {2047, 0},    {2048, 1},  {2049, 1},  {3000, 258}, {4093, 1856}, {4094, 1984},
                 {4095, 2047}};
    for (const auto& c : cases) EXPECT_EQ(stretch(c.p), c.d) << "p=" << c.p;
}

TEST(Stretch, EveryEntryIsTheSmallestArgumentReachingIt) {
    // stretch(p) is the smallest x in -2047..2047 with squash(x) >= p; 4095 is reached by none.
    int32_t x = -2047;
    for (int32_t p = 0; p < 4095; ++p) {
        while (squash(x) < p) ++x;
        ASSERT_LE(x, 2047) << "p=" << p;
        ASSERT_EQ(stretch(p), x) << "p=" << p;
    }
    EXPECT_EQ(stretch(4095), 2047);
    EXPECT_EQ(kStretchTable.size(), 4096u);
}

TEST(Ilog, TellingValues) {
    const struct {
        int32_t x, l;
    } cases[] = {{0, 0},     {1, 0},     {2, 16},     {3, 25},     {4, 32},       {5, 37},     {8, 48},
                 {16, 64},   {32, 80},   {255, 127},  {256, 128},  {1000, 159},   {4096, 192},
                 {32768, 240}, {65535, 255}};
    for (const auto& c : cases) EXPECT_EQ(ilog(c.x), c.l) << "x=" << c.x;
}

TEST(Ilog, EveryEntryFollowsTheAccumulatorRule) {
    ASSERT_EQ(kIlogTable.size(), 65536u);
    uint32_t a = 14155776;
    for (uint32_t x = 2; x <= 65535; ++x) {
        a += 774541002u / (2 * x - 1);
        ASSERT_EQ(ilog(static_cast<int32_t>(x)), static_cast<int32_t>(a >> 24)) << "x=" << x;
        // About 16 * log2(x), truncated: less than two steps away.
        ASSERT_NEAR(ilog(static_cast<int32_t>(x)), 16.0 * std::log2(static_cast<double>(x)), 1.5) << "x=" << x;
    }
    EXPECT_EQ(a, 0xFFFFC78Fu);  // exceeds 2^31: an accumulator held signed would go wrong here
}

}  // namespace
