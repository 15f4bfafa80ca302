// The Mixer's two kernels (vector versions equal to the scalar definition on every length and on
// the extremes) and the Mixer itself: zero fill, training, selection ranges, inputs with header
// lanes and the second layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "components/mixer.h"
#include "components/mixer_kernels.h"
#include "components_test_support.h"

namespace {

using Kernel = MixerKernels;

// 16-bit buffers placed like the Mixer's: 16-byte aligned, and (with odd16) not 32-byte aligned.
struct Buffers {
    // The 16 extra elements leave room for the longest run of 800 after a shift of 8, with 8 more
    // behind it to reveal writes past the end.
    alignas(64) int16_t x[800 + 16];
    alignas(64) int16_t w[800 + 16];
    // Eight 16-bit elements are 16 bytes, so from a 64-byte aligned start the shifted pointer is a
    // multiple of 16 but not of 32.
    int16_t* xs(bool odd16) { return x + (odd16 ? 8 : 0); }
    int16_t* ws(bool odd16) { return w + (odd16 ? 8 : 0); }
};

// Pins where the rounding happens. Each pair sums to 128 + 127 = 255, and 255 >> 8 is 0, so two
// pairs give 0; adding before shifting would give 1. The second case shows that the shift rounds
// down, not toward zero.
TEST(MixerKernels, DotProductShiftsEachPairSum) {
    alignas(32) int16_t x[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    alignas(32) int16_t w[8] = {128, 127, 128, 127, 0, 0, 0, 0};
    for (const Kernel& k : supportedMixerKernels()) EXPECT_EQ(k.dotProduct(x, w, 8), 0) << k.name;  // not 510 >> 8 = 1
    alignas(32) int16_t y[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
    alignas(32) int16_t v[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (const Kernel& k : supportedMixerKernels()) EXPECT_EQ(k.dotProduct(y, v, 8), -1) << k.name;  // -1 >> 8 is -1
}

// Checks the update x * 2 * err / 65536, halved with rounding, at each point where it can
// saturate. For x = 20000 the doubled 40000 is held at 32767, and 32767 * 28672 / 65536 is about
// 14335.6, which halves to 7168; without that limit the step would be 8750.
TEST(MixerKernels, TrainWeightsSaturates) {
    for (const Kernel& k : supportedMixerKernels()) {
        // The arrays are declared inside the loop because trainWeights changes w, and each kernel
        // must start from the same weights.
        alignas(32) int16_t x[8] = {20000, -20000, 20000, -20000, 0, 3, -3, 32767};
        alignas(32) int16_t w[8] = {0, 0, 30000, -30000, 555, 0, 0, 0};
        k.trainWeights(x, w, 8, 28672);
        EXPECT_EQ(w[0], 7168) << k.name;  // doubling saturates at 32767
        EXPECT_EQ(w[1], -7168) << k.name;
        EXPECT_EQ(w[2], 32767) << k.name;  // stops instead of wrapping
        EXPECT_EQ(w[3], -32768) << k.name;
        EXPECT_EQ(w[4], 555) << k.name;  // a zero input leaves its weight alone
        EXPECT_EQ(w[5], 1) << k.name;  // 3 * 28672 / 65536 = 1.31, to the nearest integer
        EXPECT_EQ(w[6], -1) << k.name;
        EXPECT_EQ(w[7], 7168) << k.name;
    }
}

// Trials 0 and 1 use inputs over the whole 16-bit range, trials 2 and 3 small ones; the odd trials
// shift the buffers off 32-byte alignment.
TEST(MixerKernels, VectorKernelsEqualScalarOnEveryLength) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767), small(-2047, 2047);
    auto* a = new Buffers;
    auto* b = new Buffers;
    const std::vector<Kernel> kernels = supportedMixerKernels();
    for (int32_t n = 8; n <= 800; n += 8) {
        for (int trial = 0; trial < 4; ++trial) {
            const bool odd16 = trial & 1;
            for (int32_t i = 0; i < 800 + 16; ++i) {
                a->x[i] = static_cast<int16_t>(trial < 2 ? any16(gen) : small(gen));
                a->w[i] = static_cast<int16_t>(any16(gen));
            }
            // The remainder keeps its sign, so the error lies in -28672..28672, except in trial 3,
            // which takes any 16-bit value.
            const int32_t err = trial == 3 ? any16(gen) : (any16(gen) % 28673);
            const int32_t want = dotProductScalar(a->xs(odd16), a->ws(odd16), n);
            // b must be copied before the scalar training: it keeps the starting weights for each
            // kernel, while a goes on to hold the expected ones.
            std::memcpy(b, a, sizeof(Buffers));
            trainWeightsScalar(a->xs(odd16), a->ws(odd16), n, err);
            for (const Kernel& k : kernels) {
                Buffers c;
                std::memcpy(&c, b, sizeof(Buffers));
                ASSERT_EQ(k.dotProduct(c.xs(odd16), c.ws(odd16), n), want) << k.name << " n=" << n;
                k.trainWeights(c.xs(odd16), c.ws(odd16), n, err);
                // Compares the whole buffer, so a write before the shifted start or after element
                // n fails too.
                ASSERT_EQ(std::memcmp(c.w, a->w, sizeof(c.w)), 0) << k.name << " n=" << n << " err=" << err;
            }
        }
    }
    delete a;
    delete b;
}

TEST(MixerKernels, VectorKernelsEqualScalarOnTheExtremes) {
    const int16_t values[] = {-32768, -32767, -1, 0, 1, 32767, 16384, -16384};
    // The last two errors do not fit in 16 bits, so the kernels must also agree on how they treat
    // an error outside that range.
    const int32_t errors[] = {-32768, -28665, -1, 0, 1, 28672, 32767, 65535, -65536};
    const std::vector<Kernel> kernels = supportedMixerKernels();
    for (int16_t xv : values)
        for (int16_t wv : values)
            for (int32_t n : {8, 16, 24, 32, 800}) {
                Buffers a;
                for (int32_t i = 0; i < 800 + 16; ++i) {
                    // -v - 1 mirrors a value without overflow: -32768 becomes 32767 and back.
                    // Periods of 4 for inputs and 5 for weights make the pairings vary over 20
                    // elements, so lanes do not all hold the same product.
                    a.x[i] = (i & 3) == 3 ? static_cast<int16_t>(-xv - 1) : xv;
                    a.w[i] = (i % 5) == 4 ? static_cast<int16_t>(-wv - 1) : wv;
                }
                const int32_t want = dotProductScalar(a.x, a.w, n);
                for (const Kernel& k : kernels) ASSERT_EQ(k.dotProduct(a.x, a.w, n), want) << k.name << " " << xv << " " << wv;
                for (int32_t err : errors) {
                    Buffers s;
                    std::memcpy(&s, &a, sizeof a);
                    trainWeightsScalar(s.x, s.w, n, err);
                    for (const Kernel& k : kernels) {
                        Buffers c;
                        std::memcpy(&c, &a, sizeof a);
                        k.trainWeights(c.x, c.w, n, err);
                        ASSERT_EQ(std::memcmp(c.w, s.w, sizeof c.w), 0) << k.name << " " << xv << " " << wv << " " << err;
                    }
                }
            }
    // All pairs -32768 * -32768 + -32768 * -32768 = 2^31: the pair sum wraps to -2^31 everywhere.
    alignas(32) int16_t m[16];
    for (int16_t& v : m) v = -32768;
    // Sixteen elements make 8 pairs, each wrapped to -2^31 and shifted to -8388608, for a total of
    // -67108864.
    for (const Kernel& k : kernels) EXPECT_EQ(k.dotProduct(m, m, 16), 8 * (INT32_MIN >> 8)) << k.name;
}

#if defined(__x86_64__) || defined(__i386__)
// Checks the 8-weight SSE2 routine against the scalar definition. Bit 0 of trial switches the
// inputs to edge values and bit 1 the weights, so four trials cover the combinations.
TEST(MixerKernels, SecondLayerTrainingEqualsScalar) {
    std::mt19937 gen(99);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767), pick(0, 5);
    const int16_t edges[] = {-32768, -32767, -1, 0, 1, 32767};
    const int32_t errors[] = {-32768, -28665, -1, 0, 1, 28672, 32767, 65535, -65536};
    for (int trial = 0; trial < 2000; ++trial) {
        alignas(16) int16_t x[8], w[8], v[8];
        for (int i = 0; i < 8; ++i) {
            x[i] = static_cast<int16_t>(trial & 1 ? edges[pick(gen)] : any16(gen));
            w[i] = v[i] = static_cast<int16_t>(trial & 2 ? edges[pick(gen)] : any16(gen));
        }
        // The first 18 trials use each of the 9 listed errors twice, once with random inputs and
        // once with edge inputs; later trials draw the error.
        const int32_t err = trial < 18 ? errors[trial / 2] : any16(gen);
        trainWeights8Sse2(x, w, err);
        trainWeightsScalar(x, v, 8, err);
        ASSERT_EQ(std::memcmp(w, v, sizeof w), 0) << trial << " err " << err;
    }
}
#endif

// The variable forces the scalar kernels when it is set, not empty and does not start with '0'.
// Otherwise the choice follows the processor.
TEST(MixerKernels, ScalarIsForcedByTheEnvironment) {
    const char* forced = std::getenv("LURVIK_SCALAR");
    if (forced && *forced && *forced != '0') {
        EXPECT_STREQ(mixerKernels.name, "scalar");
    } else {
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_STREQ(mixerKernels.name, cpuHasAvx2() ? "avx2" : "sse2");
#endif
    }
}

class MixerTest : public ::testing::Test {
protected:
    // run must be declared first, since the two references below are bound to its members. Tests
    // write lastBit to tell the Mixer which bit was coded.
    testing_support::TestRun run;
    CodingState& state = run.state;
    int32_t& lastBit = run.state.lastBit;
};

// With no set selected there is nothing to train, yet train() still resets the input count for the
// next bit.
TEST_F(MixerTest, TrainWithoutSelectionChangesNothing) {
    Mixer m(state, 16, 4, 2, 100);
    for (int i = 0; i < 16; ++i) m.add(1000 + i);
    lastBit = 1;
    m.train();
    EXPECT_EQ(m.inputCount(), 0);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) ASSERT_EQ(m.weightSet(k)[i], 100);
}

TEST_F(MixerTest, FillsInputsToAMultipleOfEightWithZeros) {
    Mixer m(state, 13, 1, 1, 128);
    EXPECT_EQ(m.inputSize(), 16);
    for (int i = 0; i < 13; ++i) m.add(500);
    m.selectWeightSet(0, 1);
    // 13 * 500 * 128: six full pairs and one half pair, each shifted by 8, then the sum by 8.
    const int32_t dot = 6 * ((2 * 500 * 128) >> 8) + ((500 * 128) >> 8);
    // The sum is 6 * 500 + 250 = 3250, and 3250 >> 8 = 12, so the prediction is squash(12).
    EXPECT_EQ(m.predict(), squash(dot >> 8));
    EXPECT_EQ(m.inputCount(), 16);
    for (int i = 13; i < 16; ++i) EXPECT_EQ(m.input(i), 0);
    lastBit = 1;
    m.train();
    for (int i = 0; i < 13; ++i) EXPECT_NE(m.weightSet(0)[i], 128) << i;
    // A zero input gives a zero update, so the weights under the padding keep their starting
    // value.
    for (int i = 13; i < 16; ++i) EXPECT_EQ(m.weightSet(0)[i], 128) << i;
}

TEST_F(MixerTest, PaddingClearsWhatEarlierBitsLeftBehind) {
    Mixer m(state, 24, 1, 1, 128);
    for (int i = 0; i < 24; ++i) m.add(-700 - i);
    m.selectWeightSet(0, 1);
    m.predict();
    m.train();
    // Each count is shorter than the 24 inputs of the first bit: 3 pads to 8, 9 to 16, 16 needs no
    // padding, and 1 after 16 must clear slots 1 to 7 again.
    for (int32_t n : {3, 9, 16, 1}) {
        for (int i = 0; i < n; ++i) m.add(100 + i);
        m.selectWeightSet(0, 1);
        m.predict();
        ASSERT_EQ(m.inputCount(), (n + 7) & ~7) << n;
        for (int i = 0; i < n; ++i) ASSERT_EQ(m.input(i), 100 + i) << n;
        for (int i = n; i < m.inputCount(); ++i) ASSERT_EQ(m.input(i), 0) << n << " at " << i;
        m.train();
    }
}

// Each selectWeightSet call picks within its own range, which starts where the previous call's
// range ended. The weights start at 0, so a nonzero weight after training marks a selected set.
TEST_F(MixerTest, SelectionRangesFollowOneAnother) {
    Mixer m(state, 8, 20, 3, 0);
    for (int i = 0; i < 8; ++i) m.add(1024);
    m.selectWeightSet(1, 8);  // set 1
    m.selectWeightSet(3, 4);  // set 8 + 3
    m.selectWeightSet(0, 5);  // set 12
    m.predict();
    lastBit = 1;
    m.train();
    for (int k = 0; k < 20; ++k) {
        const bool trained = k == 1 || k == 11 || k == 12;
        EXPECT_EQ(m.weightSet(k)[0] != 0, trained) << "set " << k;
    }
    // train() reset the base: the same calls select the same sets again.
    for (int i = 0; i < 8; ++i) m.add(1024);
    // Had the base stayed at 8 + 4 + 5 = 17, the second call would pick set 17 + 8 + 3 = 28, past
    // the 20 sets.
    m.selectWeightSet(1, 8);
    m.selectWeightSet(3, 4);
    m.selectWeightSet(0, 5);
    m.predict();
    const int16_t before = m.weightSet(11)[0];
    m.train();
    EXPECT_GT(m.weightSet(11)[0], before);
    EXPECT_EQ(m.weightSet(10)[0], 0);
}

TEST_F(MixerTest, SecondLayerCombinesTheSelectedOutputs) {
    // Three selectors over 9 weight sets (ranges of 3): each selected set's dot product is shifted
    // by 5 and squashed; the stretched outputs are the three inputs of a second layer of 8 slots
    // (five zeros) with weights 32767 and shift 8. The sets learn from their own outputs at the next
    // train(); the second layer learns one bit late, inside the next predict(). A second Mixer run
    // by the halves that two threads run (the first layer's outputs handed over as 16-bit values)
    // predicts the same.
    Mixer m(state, 8, 9, 3, 64), halves(state, 8, 9, 3, 64);
    alignas(16) int16_t w[9][8], x[8], fx[8] = {}, fw[8];
    for (auto& set : w)
        for (int16_t& v : set) v = 64;
    for (int16_t& v : fw) v = 32767;
    std::mt19937 gen(7);
    std::uniform_int_distribution<int32_t> in(-2047, 2047);
    int32_t sel[3] = {}, outs[3] = {}, finalOut = 0;
    for (int bit = 0; bit < 40; ++bit) {
        lastBit = (bit * 7 / 3) & 1;
        m.train();
        halves.train();
        if (bit > 0)
            for (int k = 0; k < 3; ++k) trainWeightsScalar(x, w[sel[k]], 8, ((lastBit << 12) - outs[k]) * 7);
        for (int k = 0; k < 9; ++k)
            ASSERT_EQ(std::memcmp(w[k], m.weightSet(k), sizeof w[k]), 0) << "bit " << bit << " set " << k;

        for (int i = 0; i < 8; ++i) {
            m.add(x[i] = static_cast<int16_t>(in(gen)));
            halves.add(x[i]);
        }
        for (int k = 0; k < 3; ++k) {
            const int32_t cx = (bit + k) % 3;
            m.selectWeightSet(cx, 3);
            halves.selectWeightSet(cx, 3);
            sel[k] = 3 * k + cx;
        }
        if (bit > 0) trainWeightsScalar(fx, fw, 8, ((lastBit << 12) - finalOut) * 7);
        for (int k = 0; k < 3; ++k) {
            outs[k] = squash(dotProductScalar(x, w[sel[k]], 8) >> 5);
            fx[k] = static_cast<int16_t>(stretch(outs[k]));
        }
        finalOut = squash(dotProductScalar(fx, fw, 8) >> 8);
        ASSERT_EQ(m.predict(), finalOut) << "bit " << bit;
        int16_t st[Mixer::kSecondLayerInputs];
        halves.predictFirstLayer(halves, st);
        for (int k = 0; k < Mixer::kSecondLayerInputs; ++k) ASSERT_EQ(st[k], fx[k]) << "bit " << bit;
        ASSERT_EQ(halves.predictSecondLayer(st, lastBit), finalOut) << "bit " << bit;
    }
}

TEST_F(MixerTest, SingleSelectorUsesWeightSetZeroAndShiftEight) {
    Mixer m(state, 8, 1, 1, 128);
    for (int i = 0; i < 8; ++i) m.add(1000);
    m.selectWeightSet(0, 1);
    // Four pairs of 256000 >> 8 = 1000 sum to 4000, and 4000 >> 8 = 15. The shift of 5 used with
    // several selectors would give 125 instead.
    EXPECT_EQ(m.predict(), squash((4 * ((2 * 1000 * 128) >> 8)) >> 8));
}

// Inputs with header lanes (a slot another thread reads): the header starts a line, the inputs
// follow it, padding and clearing keep off it, and a Mixer reads the inputs as it reads plain ones.
TEST_F(MixerTest, HeaderLanesLieBeforeTheInputsOnTheirFirstLine) {
    Mixer plain(state, 24, 2, 1, 128, Mixer::External{});
    Mixer headed(state, 24, 2, 1, 128, Mixer::External{});
    MixerInputs a(&run.stats, 24, 1);
    for (int32_t round = 0; round < 3; ++round) {
        MixerInputs b(&run.stats, 24, 1, MixerInputs::Header{16});
        int16_t* header = b.inputData() - 16;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(header) % 64, 0u);
        for (int i = 0; i < 16; ++i) header[i] = static_cast<int16_t>(-1 - i);
        for (int32_t n : {13, 24, 5}) {
            for (int i = 0; i < n; ++i) {
                a.add(300 * i - 2000);
                b.add(300 * i - 2000);
            }
            a.selectWeightSet(1, 2);
            b.selectWeightSet(1, 2);
            ASSERT_EQ(headed.predict(b), plain.predict(a)) << n;
            ASSERT_EQ(b.inputCount(), (n + 7) & ~7);
            lastBit = n & 1;
            plain.train();
            headed.train();
            ASSERT_EQ(b.inputCount(), 0);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(header[i], -1 - i) << n;
        }
    }
    for (int i = 0; i < 24; ++i) EXPECT_EQ(headed.weightSet(1)[i], plain.weightSet(1)[i]) << i;
}

TEST_F(MixerTest, CountsItsArraysAndItsSecondLayer) {
    const int64_t before = run.stats.allocated;
    {
        Mixer m(state, 800, 3088, 7, 128);
        // inputs and weights (16-bit, +16 each), selected and outputs (7 ints each), then the
        // second layer of 8 slots, one set, one selector.
        const int64_t first = (800 * 2 + 16) + (800 * 3088 * 2 + 16) + 7 * 4 + 7 * 4;
        const int64_t second = (8 * 2 + 16) + (8 * 2 + 16) + 4 + 4;
        EXPECT_EQ(run.stats.allocated - before, first + second);
        // Set 1 starts 1600 bytes after set 0, a multiple of 16, so it is aligned when the first
        // set is.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.weightSet(1)) % 16, 0u);
    }
    // The inner scope has destroyed the Mixer, so the count must be back where it began, second
    // layer included.
    EXPECT_EQ(run.stats.allocated, before);
    {
        Mixer single(state, 32, 1, 1, 0);  // one selector: no second layer
        EXPECT_EQ(run.stats.allocated - before, (32 * 2 + 16) * 2 + 4 + 4);
    }
}

}  // namespace
