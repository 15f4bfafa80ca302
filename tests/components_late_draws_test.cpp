// LateDraws: draws settled late take the value of the run's sequence at their index, across the
// blocks in which the sequence is made, and leave the generator where one thread's would stand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/late_draws.h"
#include "core/random.h"

namespace {

// Place p's first draw has index 3 p + skip(p): the other groups' draws in between are skipped.
class SpacedDraws final : public LateDraws {
public:
    explicit SpacedDraws(Random& random) : LateDraws(random, nullptr) {}
    using LateDraws::at;
    using LateDraws::handBack;
    static uint64_t firstIndex(uint64_t place) { return 3 * place + (place * place) % 7; }

private:
    bool firstIndexAt(uint64_t place, bool, uint64_t* index) override {
        *index = firstIndex(place);
        return true;
    }
};

TEST(LateDraws, SettledDrawsTakeTheSequenceAtTheirIndexAndTheGeneratorGoesOnFromThere) {
    Random reference(nullptr), random(nullptr);
    for (int i = 0; i < 100; ++i) {  // a generator that has drawn already
        reference.next();
        random.next();
    }
    std::vector<uint32_t> values;  // the sequence after those draws
    for (int i = 0; i < 5000; ++i) values.push_back(reference.next());

    // Two draws at each of 1500 places (indices up to about 4500, past several blocks), with
    // k = 31 (the lowest bit of the value decides) and k = 24.
    std::vector<uint8_t> states(3000, 0);
    uint64_t lastIndex = 0;
    {
        SpacedDraws late(random);
        for (uint64_t place = 0; place < 1500; ++place) {
            late.at(place);
            for (int j = 0; j < 2; ++j) {
                uint8_t* s = &states[2 * place + static_cast<uint64_t>(j)];
                *s = LateDraws::kPending;
                late.defer(s, 210 + j, j == 0 ? 31 : 24);
            }
            if (place % 50 == 49) late.settleKnown();
        }
        late.settleKnown();
        EXPECT_EQ(late.unsettled(), 0u);
        lastIndex = SpacedDraws::firstIndex(1499) + 1;
    }
    for (uint64_t place = 0; place < 1500; ++place) {
        for (int j = 0; j < 2; ++j) {
            const uint32_t v = values[SpacedDraws::firstIndex(place) + static_cast<uint64_t>(j)];
            const int32_t k = j == 0 ? 31 : 24, next = 210 + j;
            EXPECT_EQ(states[2 * place + static_cast<uint64_t>(j)], (v << k) != 0 ? next - 4 : next) << place;
        }
    }
    // Once the draws are done with, the generator goes on after the last value taken.
    for (uint64_t i = lastIndex + 1; i < lastIndex + 200; ++i) EXPECT_EQ(random.next(), values[i]) << i;
}

// Handed back, the generator goes on from the index given, past the other groups' draws since
// this one's last (a few, or more than the values it makes ahead), whether it drew or not, and
// keeps there when the late draws are gone.
TEST(LateDraws, AGeneratorHandedBackGoesOnAtTheIndexGiven) {
    struct Case {
        uint64_t places;  // places with one draw each before the hand-back
        uint64_t gap;     // draws of the others after this one's last
    };
    for (const Case c : {Case{0, 5}, Case{40, 3}, Case{40, 1000}}) {
        Random reference(nullptr), random(nullptr);
        std::vector<uint32_t> values;
        for (int i = 0; i < 5000; ++i) values.push_back(reference.next());
        std::vector<uint8_t> states(c.places, LateDraws::kPending);
        const uint64_t index = c.places ? SpacedDraws::firstIndex(c.places - 1) + 1 + c.gap : c.gap;
        {
            SpacedDraws late(random);
            random.setLate(&late);
            for (uint64_t place = 0; place < c.places; ++place) {
                late.at(place);
                late.defer(&states[place], 210, 31);
            }
            late.settleKnown();
            late.handBack(index);
            EXPECT_EQ(random.late(), nullptr);
        }
        for (uint64_t i = index; i < index + 300; ++i)
            ASSERT_EQ(random.next(), values[i])
                << "places " << c.places << ", gap " << c.gap << ", draw " << i;
    }
}

TEST(LateDraws, SettlingAByteSettlesItsDrawAndTheOlderOnesAndNoOther) {
    Random reference(nullptr), random(nullptr);
    std::vector<uint32_t> values;
    for (int i = 0; i < 100000; ++i) values.push_back(reference.next());
    const auto expected = [&](uint64_t place) {
        const uint32_t v = values[SpacedDraws::firstIndex(place)];
        return static_cast<uint8_t>((v << 31) != 0 ? 206 : 210);
    };

    // One draw at each of 30000 places, on bytes 7 apart over 210 KB: many bytes share their key
    // with bytes recorded before or after them. Between them lie bytes that hold 255 of their own.
    constexpr uint64_t kDraws = 30000;
    std::vector<uint8_t> states(7 * kDraws, LateDraws::kPending);
    SpacedDraws late(random);
    for (uint64_t place = 0; place < kDraws; ++place) {
        late.at(place);
        late.defer(&states[7 * place], 210, 31);
    }
    // Settled byte by byte, the first half in order (each byte then settles its own draw while the
    // bytes of its key recorded after it wait), the rest in a scrambled order (each byte settles
    // its own draw and every older one).
    uint64_t settled = 0;  // places settled so far
    constexpr uint64_t kHalf = kDraws / 2;
    for (uint64_t i = 0; i < kDraws; ++i) {
        const uint64_t place = i < kHalf ? i : kHalf + ((i - kHalf) * 7919) % kHalf;
        uint8_t* own = &states[7 * place + 3];
        late.settle(own);  // no draw: nothing moves
        ASSERT_EQ(*own, LateDraws::kPending);
        ASSERT_EQ(late.unsettled(), kDraws - settled) << place;
        late.settle(&states[7 * place]);
        ASSERT_EQ(states[7 * place], expected(place)) << place;
        if (place >= settled) settled = place + 1;
        ASSERT_EQ(late.unsettled(), kDraws - settled) << place;
        if (settled < kDraws) {
            ASSERT_EQ(states[7 * settled], LateDraws::kPending) << place;
        }
    }
    for (uint64_t place = 0; place < kDraws; ++place) ASSERT_EQ(states[7 * place], expected(place)) << place;
}

}  // namespace
