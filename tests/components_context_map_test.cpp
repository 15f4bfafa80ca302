// ContextMap and Random: the generator's telling values, context finalisation, slot lookup and
// replacement, the six inputs per context, the deterministic fill, run records and the
// probabilistic limit of high states.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/state_table.h"
#include "components_test_support.h"
#include "core/logistic.h"
#include "core/random.h"

namespace {

TEST(Random, SeedAndFirstDraws) {
    Random r(nullptr);
    EXPECT_EQ(r.word(0), 123456789u);
    EXPECT_EQ(r.word(1), 987654321u);
    EXPECT_EQ(r.word(2), 2451732073u);
    EXPECT_EQ(r.next(), 2423102128u);
    EXPECT_EQ(r.next(), 4176306563u);
    EXPECT_EQ(r.next(), 2472776840u);
    // Each draw replaces the word at its position: the XOR of the words 24 and 55 before it.
    Random s(nullptr);
    for (int i = 1; i <= 200; ++i) {
        const uint32_t want = s.word((i - 24) & 63) ^ s.word((i - 55) & 63);
        ASSERT_EQ(s.next(), want) << "draw " << i;
        ASSERT_EQ(s.word(i & 63), want);
    }
}

// A loop that draws at some of its steps reads each draw's decision ahead (the trailing zero bits
// of its value) and then counts the draws it made: the same values as drawing one at a time, over
// several refills of the values made ahead, and the same generator afterwards, copied or resumed.
TEST(Random, DrawsReadAheadAreTheOnesNextWouldMake) {
    Random ahead(nullptr), one(nullptr);
    for (int round = 0; round < 60; ++round) {
        const uint32_t steps = 1u + static_cast<uint32_t>(round * 37) % Random::kMostAhead;
        ahead.prepare(steps);
        uint32_t drawn = ahead.position();
        for (uint32_t i = 0; i < steps; ++i) {
            if ((i + static_cast<uint32_t>(round)) % 3 == 0) continue;  // a step that does not draw
            const uint32_t v = one.next();
            const int32_t zeros = v != 0 ? __builtin_ctz(v) : 32;
            ASSERT_EQ(ahead.zeros()[(drawn + 1u) & 255u], zeros) << round << " " << i;
            ++drawn;
        }
        ahead.setPosition(drawn);
        ASSERT_EQ(ahead.position(), one.position());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(ahead.word(i), one.word(i)) << round;
    }
    Random copy(nullptr), resumed(nullptr);
    copy.copyFrom(ahead);  // values made ahead and not drawn are not part of the state
    uint32_t last[64];
    for (uint32_t j = 0; j < 64; ++j)
        last[j] = ahead.word(static_cast<int>((ahead.position() - 63u + j) & 63u));
    resumed.resumeAt(ahead.position(), last);
    for (int i = 0; i < 300; ++i) {
        const uint32_t v = one.next();
        ASSERT_EQ(ahead.next(), v) << i;
        ASSERT_EQ(copy.next(), v) << i;
        ASSERT_EQ(resumed.next(), v) << i;
    }
}

class ContextMapTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    // A fresh run, and a fresh Mixer on it.
    void restart() {
        mixer.reset();
        run.reset(new testing_support::TestRun);
        mixer.reset(new Mixer(run->state, 64, 1, 1, 0));
    }
    CodingState& state() { return run->state; }
    void codeBit(int32_t y) { run->codeBit(y); }
    int32_t bitOf(int32_t c) const { return run->bitOf(c); }

    // One bit through the map as the driver runs it: a cleared Mixer, then mix. Returns the count.
    int32_t mixBit(ContextMap& cm) {
        mixer->train();
        return cm.mix(*mixer);
    }
    // Codes byte c in contexts cxs (set at the byte boundary), collecting the counts of its 8 bits.
    void codeByte(ContextMap& cm, std::initializer_list<uint32_t> cxs, int32_t c, int32_t* known = nullptr) {
        ASSERT_EQ(state().bitPos, 0);
        for (uint32_t cx : cxs) cm.set(cx);
        for (int32_t b = 0; b < 8; ++b) {
            const int32_t k = mixBit(cm);
            if (known) known[b] = k;
            codeBit(bitOf(c));
        }
    }
    ContextMap::E& elementFor(ContextMap& cm, int32_t i, uint32_t c0) {
        return cm.table()[(cm.hashOf(i) + c0) & cm.elementMask()];
    }

    std::unique_ptr<testing_support::TestRun> run;
    std::unique_ptr<Mixer> mixer;
};

TEST_F(ContextMapTest, SetFinalisesTheContextWithItsPosition) {
    ContextMap cm(state(), 1 << 12, 3);
    cm.set(0);
    cm.set(0);
    cm.set(0x12345678u);
    EXPECT_EQ(cm.setCount(), 3);
    EXPECT_EQ(cm.hashOf(0), 0u);
    EXPECT_EQ(cm.hashOf(1), 0xCD170001u);  // 1 rotated by 16 is 0x10000; times 123456791, plus 1
    uint32_t h = 0x12345678u * 987654323u + 2;
    h = ((h << 16) | (h >> 16)) * 123456791u + 2;
    EXPECT_EQ(cm.hashOf(2), h);
}

TEST_F(ContextMapTest, FindSlotReplacesTheLowestUnprotectedSlot) {
    ContextMap::E e;
    std::memset(&e, 0, sizeof e);
    // A never-used slot carries checksum 0; slot 0 is the recent one, so checksum 0 finds it.
    EXPECT_EQ(e.findSlot(0), e.slots[0]);
    // A new checksum takes slot 1: slot 0 is protected (recent is 0x00, both nibbles 0).
    EXPECT_EQ(e.findSlot(5), e.slots[1]);
    EXPECT_EQ(e.recent, 0xF1);
    EXPECT_EQ(e.checksums[1], 5);
    for (int k = 0; k < 7; ++k) e.slots[k][0] = static_cast<uint8_t>(10 + k);
    e.slots[1][3] = 99;
    EXPECT_EQ(e.findSlot(5), e.slots[1]);  // the recent slot: nothing changes
    EXPECT_EQ(e.recent, 0xF1);
    EXPECT_EQ(e.slots[1][3], 99);
    // Miss: slot 1 (recent) is protected, 15 means none; lowest priority among 0, 2..6 is slot 0.
    EXPECT_EQ(e.findSlot(6), e.slots[0]);
    EXPECT_EQ(e.recent, 0xF0);
    EXPECT_EQ(e.checksums[0], 6);
    for (int b = 0; b < 7; ++b) EXPECT_EQ(e.slots[0][b], 0);
    // Hit outside the recent slot: recent = old low nibble above, new slot below.
    EXPECT_EQ(e.findSlot(5), e.slots[1]);
    EXPECT_EQ(e.recent, 0x01);
    // Miss with slots 0 and 1 protected; slot 0 held 0 and slot 1 held 11, so slots 2..6 compete:
    // the lowest byte 0 wins, ties keep the lower slot.
    e.slots[4][0] = 3;
    e.slots[5][0] = 3;
    EXPECT_EQ(e.findSlot(7), e.slots[4]);
    EXPECT_EQ(e.recent, 0xF4);
    EXPECT_EQ(e.checksums[4], 7);
}

TEST_F(ContextMapTest, TheLoopsLookupReplacesTheSlotFindSlotWould) {
    // A miss of the loop's own lookup takes its victim without a branch, findSlot by a scan: both
    // must leave the element alike. Cases: a tie beside a protected slot, all equal, the two
    // lowest protected, none protected.
    const struct {
        uint8_t states[7];
        uint8_t recent;
    } cases[] = {{{9, 4, 7, 4, 8, 6, 5}, 0x10},
                 {{0, 0, 0, 0, 0, 0, 0}, 0xF0},
                 {{2, 1, 5, 5, 5, 5, 0}, 0x61},
                 {{7, 6, 5, 4, 3, 2, 1}, 0xFF}};
    for (const auto& c : cases) {
        restart();
        ContextMap cm(state(), 1 << 16, 1);
        cm.set(0x2468ACE1u);
        ContextMap::E& e = elementFor(cm, 0, 1);
        ASSERT_NE(&e, &cm.table()[0]);  // element 0 takes the first bit's learning step
        const uint16_t chk = static_cast<uint16_t>(cm.hashOf(0) >> 16);
        for (int k = 0; k < 7; ++k) {
            e.checksums[k] = static_cast<uint16_t>(chk + 1 + k);
            e.slots[k][0] = c.states[k];
        }
        e.recent = c.recent;
        ContextMap::E scanned = e;
        scanned.findSlot(chk);
        mixBit(cm);  // bitPos 0: the lookup of the byte's first group misses
        EXPECT_EQ(std::memcmp(&e, &scanned, sizeof e), 0) << "recent " << int{c.recent};
    }
}

TEST_F(ContextMapTest, NothingSetMeansNoInput) {
    ContextMap cm(state(), 1 << 12, 2);
    codeBit(1);
    EXPECT_EQ(mixBit(cm), 0);
    EXPECT_EQ(mixer->inputCount(), 0);
}

TEST_F(ContextMapTest, ANewContextIsUnknownAndAddsSixInputsPerContext) {
    ContextMap cm(state(), 1 << 16, 3);
    cm.set(11);
    cm.set(22);
    for (int32_t b = 0; b < 8; ++b) {
        EXPECT_EQ(mixBit(cm), 0) << "bitPos " << b;
        EXPECT_EQ(mixer->inputCount(), 12) << "bitPos " << b;  // two contexts set of three
        codeBit(1);
    }
    EXPECT_EQ(cm.setCount(), 0);  // cleared by the call at bitPos 7
    // Only the first-group lookups touched the table (and element 0, where every pointer starts):
    // a context never seen to the end of a byte makes no lookup at bitPos 2 or 5.
    const uint32_t used[3] = {0, (cm.hashOf(0) + 1) & cm.elementMask(), (cm.hashOf(1) + 1) & cm.elementMask()};
    for (uint32_t k = 0; k <= cm.elementMask(); ++k) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(&cm.table()[k]);
        bool zero = true;
        for (int b = 0; b < 64; ++b) zero = zero && e[b] == 0;
        if (k != used[0] && k != used[1] && k != used[2]) {
            ASSERT_TRUE(zero) << "element " << k;
        }
    }
}

TEST_F(ContextMapTest, TheSixInputsOfAContext) {
    // Put state s and a run record (count 4, byte 0xC5) into the slot the context will find at
    // bitPos 0, then read the inputs of that bit.
    const struct {
        uint8_t state;
        int32_t p;  // StateMap entry of the state, shifted right by 4
    } cases[] = {{2, 64543 >> 4}, {1, 992 >> 4}, {4, 32768 >> 4}};
    for (const auto& c : cases) {
        restart();
        ContextMap cm(state(), 1 << 16, 1);
        cm.set(0xABCDEF01u);
        uint8_t* slot = elementFor(cm, 0, 1).findSlot(static_cast<uint16_t>(cm.hashOf(0) >> 16));
        slot[0] = c.state;
        slot[3] = 4;
        slot[4] = 0xC5;
        EXPECT_EQ(mixBit(cm), 1);
        ASSERT_EQ(mixer->inputCount(), 6);
        const int32_t z = stateTable[c.state][2] == 0, o = stateTable[c.state][3] == 0;
        const int32_t st = stretch(c.p) >> 2, p8 = c.p >> 4;
        EXPECT_EQ(mixer->input(0), ilog(5) << 3);  // even count, first bit of 0xC5 is 1
        EXPECT_EQ(mixer->input(1), st);
        EXPECT_EQ(mixer->input(2), 2 * p8 - 255);
        EXPECT_EQ(mixer->input(3), st * (z - o));
        EXPECT_EQ(mixer->input(4), (z ? p8 : 0) - (o ? 255 - p8 : 0));
        EXPECT_EQ(mixer->input(5), (o ? p8 : 0) - (z ? 255 - p8 : 0));
        // The run vote follows the run byte while the bits agree, and falls silent after.
        codeBit(1);
        mixBit(cm);
        EXPECT_EQ(mixer->input(0), ilog(5) << 3);  // bit 6 of 0xC5 is 1
        codeBit(0);                               // disagrees with bit 6
        mixBit(cm);
        EXPECT_EQ(mixer->input(0), 0);
    }
}

TEST_F(ContextMapTest, TheRunVoteFollowsTheRunByteAtEveryBit) {
    // A run record (count 4, byte 0xC5) votes for each of the byte's bits in turn while the bits
    // coded agree with it: for a 1 with its strength, for a 0 against; silent once one differs.
    const int32_t runByte = 0xC5, strength = ilog(5) << 3;
    for (const int32_t differsAt : {8, 0, 3, 7}) {
        restart();
        ContextMap cm(state(), 1 << 16, 1);
        cm.set(0x12345678u);
        uint8_t* slot = elementFor(cm, 0, 1).findSlot(static_cast<uint16_t>(cm.hashOf(0) >> 16));
        slot[0] = 2;
        slot[3] = 4;
        slot[4] = static_cast<uint8_t>(runByte);
        for (int32_t b = 0; b < 8; ++b) {
            mixBit(cm);
            const int32_t bit = (runByte >> (7 - b)) & 1;
            EXPECT_EQ(mixer->input(0), b > differsAt ? 0 : bit ? strength : -strength)
                << "bit " << b << ", differing at " << differsAt;
            codeBit(b == differsAt ? 1 - bit : bit);
        }
    }
}

TEST_F(ContextMapTest, AContextSeenOnceGetsTheDeterministicFill) {
    ContextMap cm(state(), 1 << 20, 1);
    const int32_t v = 0xA7;  // 1010 0111
    int32_t known[8];
    codeByte(cm, {1000}, v, known);
    for (int32_t b = 0; b < 8; ++b) EXPECT_EQ(known[b], 0) << "first time, bitPos " << b;
    codeByte(cm, {2000}, 0x11, known);
    for (int32_t b = 0; b < 8; ++b) EXPECT_EQ(known[b], 0) << "other context, bitPos " << b;

    cm.set(1000);  // seen once, followed by v: run count 2
    EXPECT_EQ(mixBit(cm), 1);
    const uint32_t h = cm.hashOf(0);
    const uint16_t chk = static_cast<uint16_t>(h >> 16);
    const uint32_t f = static_cast<uint32_t>(v) + 256;
    const uint8_t* q = elementFor(cm, 0, f >> 6).findSlot(chk);  // the element bitPos 2 will use
    const uint8_t* r = elementFor(cm, 0, f >> 3).findSlot(chk);  // and bitPos 5
    const uint8_t wantQ[7] = {2, 0, 1, 0, 0, 1, 0};  // bit 5 = 1; bit 4 = 0 at 1 + 1; bit 3 = 0 at 3 + 2
    const uint8_t wantR[7] = {2, 0, 2, 0, 0, 0, 2};  // bit 2 = 1; bit 1 = 1 at 1 + 1; bit 0 = 1 at 3 + 3
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(q[b], wantQ[b]) << "second group byte " << b;
        EXPECT_EQ(r[b], wantR[b]) << "third group byte " << b;
    }
    EXPECT_EQ(elementFor(cm, 0, 1).findSlot(chk)[6], 0);
    // Coding v again, every bit now has a one-bit history.
    codeBit(bitOf(v));
    for (int32_t b = 1; b < 8; ++b) {
        EXPECT_EQ(mixBit(cm), 1) << "bitPos " << b;
        codeBit(bitOf(v));
    }
}

class RunCounts : public ContextMapTest {
protected:
    // Codes byte c in the single context cx; returns the run vote added at the byte's bitPos 0.
    int32_t codeAndVote(ContextMap& cm, uint32_t cx, int32_t c) {
        cm.set(cx);
        mixBit(cm);
        const int32_t vote = mixer->input(0);
        for (int32_t b = 0; b < 8; ++b) {
            if (b > 0) mixBit(cm);
            codeBit(bitOf(c));
        }
        return vote;
    }
};

TEST_F(RunCounts, EvenCountsSaturateAt254) {
    ContextMap cm(state(), 1 << 16, 1);
    const int32_t v = 0xC3;
    EXPECT_EQ(codeAndVote(cm, 5, v), 0);  // count 0: ilog(1) = 0
    for (int32_t k = 2; k <= 140; ++k) {
        const int32_t count = k <= 128 ? 2 * (k - 1) : 254;
        ASSERT_EQ(codeAndVote(cm, 5, v), ilog(count + 1) << 3) << "occurrence " << k;
    }
    EXPECT_EQ(ilog(255) << 3, 1016);
    // A different byte: count 1, byte replaced; the next agreeing byte raises it to 3.
    EXPECT_EQ(codeAndVote(cm, 5, 0x3C), 1016);
    EXPECT_EQ(codeAndVote(cm, 5, 0x3C), -(ilog(2) << 2));
    EXPECT_EQ(codeAndVote(cm, 5, 0x3C), -(ilog(4) << 2));
}

TEST_F(RunCounts, OddCount253StepsTo255) {
    ContextMap cm(state(), 1 << 16, 1);
    const int32_t w = 0x41, v = 0xC3;
    EXPECT_EQ(codeAndVote(cm, 9, w), 0);
    EXPECT_EQ(codeAndVote(cm, 9, v), -(ilog(3) << 3));  // count 2 with byte w (top bit 0)
    for (int32_t k = 3; k <= 140; ++k) {
        // After w then v: 1, 3, 5, ..., 253, then 255 (253 < 254 still adds 2), and 255 stays.
        const int32_t count = k <= 130 ? 1 + 2 * (k - 3) : 255;
        ASSERT_EQ(codeAndVote(cm, 9, v), ilog(count + 1) << 2) << "occurrence " << k;
    }
    EXPECT_EQ(ilog(254) << 2, 508);
    EXPECT_EQ(ilog(256) << 2, 512);
}

TEST_F(ContextMapTest, HighStatesAdvanceOnlyWithTheDrawnProbability) {
    const struct {
        uint8_t state;
        int32_t bit;
    } cases[] = {{200, 1}, {201, 0}, {244, 1}, {248, 1}, {199, 1}, {3, 0}};
    // One run throughout, as in coding: the generator goes on from trial to trial, and each trial
    // codes a whole byte so that the next one starts at a byte boundary with a fresh map.
    Random& random = state().random;
    for (const auto& c : cases) {
        int32_t lowered = 0, kept = 0;
        for (int trial = 0; trial < 300; ++trial) {
            ContextMap cm(state(), 1 << 12, 1);
            cm.set(0x5151u + static_cast<uint32_t>(trial));
            uint8_t* slot = elementFor(cm, 0, 1).findSlot(static_cast<uint16_t>(cm.hashOf(0) >> 16));
            slot[0] = c.state;
            mixBit(cm);
            uint32_t before[64];
            for (int i = 0; i < 64; ++i) before[i] = random.word(i);
            codeBit(c.bit);
            mixBit(cm);  // advances the state of the first bit
            int changed = -1, changes = 0;
            for (int i = 0; i < 64; ++i)
                if (random.word(i) != before[i]) changed = i, ++changes;
            const int32_t n = nextState(c.state, c.bit);
            if (n < 204) {
                ASSERT_EQ(changes, 0) << "no draw below state 204";
                ASSERT_EQ(slot[0], n);
                for (int32_t b = 1; b < 8; ++b) codeBit(0);
                continue;
            }
            ASSERT_EQ(changes, 1) << "one draw per advance to a state of 204 or more";
            const uint32_t r = random.word(changed);
            ASSERT_EQ(r, before[(changed - 24) & 63] ^ before[(changed - 55) & 63]);
            const int32_t k = (452 - n) >> 3;
            const bool lowBitsZero = (r & ((1u << (32 - k)) - 1)) == 0;
            ASSERT_EQ(slot[0], lowBitsZero ? n : n - 4) << "state " << int(c.state) << " r " << r;
            (lowBitsZero ? kept : lowered) += 1;
            for (int32_t b = 1; b < 8; ++b) codeBit(0);
        }
        if (c.state == 200) {  // k = 31: about half the advances go through
            EXPECT_GT(kept, 100);
            EXPECT_GT(lowered, 100);
        }
    }
}

TEST(ContextMapMemory, CountsTableAndPerContextArraysInTheRunsStats) {
    testing_support::TestRun run;
    const int64_t before = run.stats.allocated;
    {
        ContextMap cm(run.state, 1 << 16, 9);
        // The table (+64 for its alignment), three pointer arrays counted as 32-bit pointers, the
        // hashes, and one StateMap of 256 16-bit entries per context.
        EXPECT_EQ(run.stats.allocated - before, (1 << 16) + 64 + 3 * 9 * 4 + 9 * 4 + 9 * 512);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cm.table()) % 64, 0u);
        EXPECT_EQ(cm.elementMask(), (1u << 10) - 1);
    }
    EXPECT_EQ(run.stats.allocated, before);
    MemoryStats stats;
    {
        Random r(&stats);
        EXPECT_EQ(stats.allocated, 64 * 4);
    }
    EXPECT_EQ(stats.allocated, 0);
    // The state counts its history and its generator.
    EXPECT_EQ(before, 0x10000 + 64 * 4);
}

}  // namespace
