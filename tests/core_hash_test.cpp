// The context hash of up to five values: its telling values and the role of left-out inputs.
#include <gtest/gtest.h>

#include "core/context_hash.h"

namespace {

TEST(ContextHash, TellingValues) {
    EXPECT_EQ(hash(0), 0xE4F8344Eu);
    EXPECT_EQ(hash(0, 0), 0xF9CC97BEu);
    EXPECT_EQ(hash(0, 0, 0), 0xF13FECD1u);
    EXPECT_EQ(hash(1, 2, 3, 4, 5), 0x49CD3EC4u);
    EXPECT_EQ(hash(97, 98), 0x2E054EF9u);
}

TEST(ContextHash, LeftOutInputsAreAllOnesNotZero) {
    EXPECT_NE(hash(0), hash(0, 0, 0, 0, 0));
    EXPECT_EQ(hash(7), hash(7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(hash(7, 8, 9), hash(7, 8, 9, 0xFFFFFFFFu));
    // Inputs are positional.
    EXPECT_NE(hash(97, 98), hash(98, 97));
    // The fixed terms of left-out inputs: the sum constant and the XOR constant of one given input.
    const uint32_t a = 0x12345678u;
    const uint32_t h = a * 200002979u + 0xF0807474u;
    EXPECT_EQ(hash(a), h ^ (h >> 9) ^ (a >> 2) ^ 0x14000000u);
}

}  // namespace
