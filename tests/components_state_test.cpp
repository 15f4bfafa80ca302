// The bit-history state table, checked by its structure so that a typing error cannot pass, and
// the StateMap's initial entries and updates.
#include <gtest/gtest.h>

#include <queue>
#include <set>

#include "components/state_map.h"
#include "components/state_table.h"
#include "components_test_support.h"

namespace {

constexpr uint32_t kStateTableDigest = 0x9F031B42u;

int32_t zeros(int32_t s) { return stateTable[s][2]; }
int32_t ones(int32_t s) { return stateTable[s][3]; }
int32_t total(int32_t s) { return zeros(s) + ones(s); }

TEST(StateTable, TotalsGrowWithTheStateNumber) {
    // First state of each total 0..15; from total 16 on, four states per total.
    const int32_t firstOfTotal[] = {0, 1, 3, 7, 15, 31, 41, 53, 67, 83, 93, 103, 113, 123, 133, 143, 149};
    for (int32_t t = 0; t < 16; ++t)
        for (int32_t s = firstOfTotal[t]; s < firstOfTotal[t + 1]; ++s) EXPECT_EQ(total(s), t) << "state " << s;
    for (int32_t s = 149; s <= 252; ++s) EXPECT_EQ(total(s), 16 + (s - 149) / 4) << "state " << s;
    EXPECT_EQ(total(252), 41);
}

TEST(StateTable, LongHistoriesKeepFourShapes) {
    // Each total n from 16 to 41: (n, 0), (n - 1, 1), (1, n - 1), (0, n).
    for (int32_t s = 149; s <= 252; ++s) {
        const int32_t n = 16 + (s - 149) / 4;
        const int32_t shape[4][2] = {{n, 0}, {n - 1, 1}, {1, n - 1}, {0, n}};
        EXPECT_EQ(zeros(s), shape[(s - 149) % 4][0]) << "state " << s;
        EXPECT_EQ(ones(s), shape[(s - 149) % 4][1]) << "state " << s;
    }
    // So for 153..252 the state four below has the same shape with a total one smaller.
    for (int32_t s = 153; s <= 252; ++s) {
        EXPECT_EQ(total(s - 4), total(s) - 1) << "state " << s;
        EXPECT_EQ(zeros(s) == 0, zeros(s - 4) == 0) << "state " << s;
        EXPECT_EQ(ones(s) == 0, ones(s - 4) == 0) << "state " << s;
        EXPECT_EQ(zeros(s) < ones(s), zeros(s - 4) < ones(s - 4)) << "state " << s;
    }
    // Continuing the run of a long history moves four states on, until total 41 holds.
    for (int32_t s = 149; s <= 252; ++s) {
        const int32_t y = zeros(s) > ones(s) ? 0 : 1;
        EXPECT_EQ(nextState(s, y), s >= 249 ? s : s + 4) << "state " << s;
    }
}

TEST(StateTable, TransitionsCountTheNewBitAndNeverInventOldOnes) {
    for (int32_t s = 0; s <= 252; ++s) {
        for (int32_t y = 0; y < 2; ++y) {
            const int32_t n = nextState(s, y);
            const int32_t same = y ? ones(n) : zeros(n), other = y ? zeros(n) : ones(n);
            const int32_t sameBefore = y ? ones(s) : zeros(s), otherBefore = y ? zeros(s) : ones(s);
            EXPECT_GE(same, 1) << "state " << s << " bit " << y;
            EXPECT_LE(same, sameBefore + 1) << "state " << s << " bit " << y;
            EXPECT_LE(other, otherBefore) << "state " << s << " bit " << y;
        }
    }
    // Short histories lose nothing: up to total 4 every bit adds one to the total.
    for (int32_t s = 0; s < 31; ++s)
        for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(total(nextState(s, y)), total(s) + 1) << "state " << s;
}

TEST(StateTable, UnusedRowsAreZeroAndNeverEntered) {
    for (int32_t s = 253; s <= 255; ++s)
        for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(stateTable[s][b], 0) << "state " << s;
    // Every other state except 145 and 146 is reached from the empty history.
    std::set<int32_t> seen{0};
    std::queue<int32_t> todo;
    todo.push(0);
    while (!todo.empty()) {
        const int32_t s = todo.front();
        todo.pop();
        for (int32_t y = 0; y < 2; ++y)
            if (seen.insert(nextState(s, y)).second) todo.push(nextState(s, y));
    }
    for (int32_t s = 0; s < 256; ++s) {
        const bool unused = s == 145 || s == 146 || s >= 253;
        EXPECT_EQ(seen.count(s) == 0, unused) << "state " << s;
    }
    for (int32_t s = 0; s < 256; ++s)
        for (int32_t y = 0; y < 2; ++y) {
            const int32_t n = nextState(s, y);
            EXPECT_TRUE(n != 145 && n != 146 && n < 253) << "state " << s << " bit " << y;
        }
}

TEST(StateTable, Examples) {
    EXPECT_EQ(nextState(0, 0), 1);
    EXPECT_EQ(nextState(0, 1), 2);
    EXPECT_EQ(nextState(252, 1), 252);
    EXPECT_EQ(nextState(252, 0), 140);
    EXPECT_EQ(nextState(149, 1), 95);  // sixteen 0s then a 1: nine 0s and one 1
    EXPECT_EQ(zeros(149), 16);
    EXPECT_EQ(zeros(95), 9);
    EXPECT_EQ(ones(95), 1);
    EXPECT_EQ(zeros(1), 1);
    EXPECT_EQ(ones(2), 1);
}

TEST(StateTable, MatchesItsVerifiedContents) {
    // FNV-1a of the 1024 bytes, taken once the rows had been compared one by one with the
    // reference listing: any later change of any byte shows here.
    uint32_t h = 2166136261u;
    for (int32_t s = 0; s < 256; ++s)
        for (int32_t b = 0; b < 4; ++b) h = (h ^ stateTable[s][b]) * 16777619u;
    EXPECT_EQ(h, kStateTableDigest);
}

TEST(StateMap, InitialEntriesComeFromTheCounts) {
    testing_support::TestRun run;
    StateMap sm(run.state);
    const struct {
        int32_t s;
        uint16_t entry;
    } cases[] = {{0, 32768},   {1, 992},    {2, 64543},  {4, 32768},  {5, 32768},
                 {252, 65511}, {249, 24},   {253, 32768}, {254, 32768}, {255, 32768}};
    for (const auto& c : cases) EXPECT_EQ(sm.entry(c.s), c.entry) << "state " << c.s;
    for (int32_t s = 0; s < 256; ++s) {
        // Only-zeros histories below one half, only-ones above, mixed ones by their counts.
        if (zeros(s) > 0 && ones(s) == 0) {
            EXPECT_LT(sm.entry(s), 32768) << s;
        } else if (ones(s) > 0 && zeros(s) == 0) {
            EXPECT_GT(sm.entry(s), 32768) << s;
        } else if (zeros(s) == ones(s)) {
            EXPECT_EQ(sm.entry(s), 32768) << s;
        }
    }
}

TEST(StateMap, FirstPredictTrainsEntryZero) {
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    for (int32_t y = 0; y < 2; ++y) {
        StateMap sm(run.state);
        lastBit = y;
        EXPECT_EQ(sm.predict(0), y ? 2056 : 2040);
        EXPECT_EQ(sm.entry(0), y ? 32896 : 32640);
    }
    StateMap sm(run.state);
    lastBit = 0;
    EXPECT_EQ(sm.predict(1), 992 >> 4);  // trains entry 0 (current), reads entry 1
    EXPECT_EQ(sm.entry(0), 32640);
    EXPECT_EQ(sm.entry(1), 992);
    lastBit = 1;
    EXPECT_EQ(sm.predict(2), 64543 >> 4);  // now entry 1 learns the 1
    EXPECT_EQ(sm.entry(1), 992 + 252);
    EXPECT_EQ(sm.entry(0), 32640);
}

TEST(StateMap, LongRunsStopAtTheirLimits) {
    testing_support::TestRun run;
    int32_t& lastBit = run.state.lastBit;
    StateMap sm(run.state);
    lastBit = 0;
    for (int i = 0; i < 3000; ++i) sm.predict(4);
    EXPECT_EQ(sm.entry(4), 128);
    lastBit = 1;
    for (int i = 0; i < 3000; ++i) sm.predict(4);
    EXPECT_EQ(sm.entry(4), 65409);
    // Entries initialised beyond the limits stay until the other bit arrives.
    sm.predict(252);
    for (int i = 0; i < 10; ++i) sm.predict(252);
    EXPECT_EQ(sm.entry(252), 65511);
    lastBit = 0;
    sm.predict(249);
    for (int i = 0; i < 10; ++i) sm.predict(249);
    EXPECT_EQ(sm.entry(249), 24);
    lastBit = 1;
    sm.predict(0);
    EXPECT_EQ(sm.entry(249), 24 + ((65536 - 24 + 128) >> 8));
}

TEST(StateMap, CountsItsEntriesInTheRunsStats) {
    testing_support::TestRun run;
    const int64_t before = run.stats.allocated;
    {
        StateMap sm(run.state);
        EXPECT_EQ(run.stats.allocated - before, 256 * 2);
    }
    EXPECT_EQ(run.stats.allocated, before);
}

}  // namespace
