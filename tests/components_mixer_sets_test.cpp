// The multi-set Mixer kernels against the single-set definition: random and saturating inputs,
// every length the program uses, every set count, and a set selected twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "components/mixer_kernels.h"
#include "components/mixer_set_kernels.h"
#include "core/array.h"

namespace {

// Inputs and weights for one trial. The sets lie end to end, set k from w[k * 800], so a stray
// write from one set into its neighbour shows up in the comparison.
struct Case {
    Array<int16_t, 16> x{nullptr, 800};
    Array<int16_t, 16> w{nullptr, 800 * kMaxSets};
};

// With extremes the values come from edges, which drives products and weight updates to the 16-bit
// and 32-bit limits.
void fill(Case& c, std::mt19937& rng, bool extremes) {
    const int16_t edges[] = {32767, -32768, -32767, 0, 1, -1};
    std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 5);
    for (int i = 0; i < 800; ++i) c.x[i] = static_cast<int16_t>(extremes ? edges[pick(rng)] : any(rng));
    for (int i = 0; i < 800 * kMaxSets; ++i) c.w[i] = static_cast<int16_t>(extremes ? edges[pick(rng)] : any(rng));
}

// Runs the kernels on one Case and the scalar single-set functions on an equal copy, then requires
// equal dot products and weights. Fixed seeds make a failure repeatable.
void checkAgainstSingleSet(const MixerSetKernels& kernels, bool extremes, bool repeatSet) {
    std::mt19937 rng(extremes ? 7 : 11);
    for (int32_t n = 8; n <= 800; n += 8) {
        for (int32_t count = 1; count <= kMaxSets; ++count) {
            Case fused, single;
            fill(fused, rng, extremes);
            for (int i = 0; i < 800; ++i) single.x[i] = fused.x[i];
            for (int i = 0; i < 800 * kMaxSets; ++i) single.w[i] = fused.w[i];
            int16_t* fusedSets[kMaxSets];
            int16_t* singleSets[kMaxSets];
            int32_t errs[kMaxSets];
            std::uniform_int_distribution<int> err(-28665, 28672);
            for (int32_t k = 0; k < count; ++k) {
                // With repeatSet the last selector goes back to set 0: count 3 gives sets 0, 1, 0.
                // A count of 1 has no earlier set to repeat.
                const int32_t set = (repeatSet && k == count - 1 && count > 1) ? 0 : k;
                fusedSets[k] = &fused.w[set * 800];
                singleSets[k] = &single.w[set * 800];
                // The bounds are 7 * -4095 and 7 * 4096, the span of ((bit << 12) - p) * 7 for p
                // from 0 to 4095.
                errs[k] = extremes ? (k & 1 ? -28665 : 28672) : err(rng);
            }
            int32_t dots[kMaxSets];
            // Dot products are taken before training, while both copies still hold the same
            // weights.
            kernels.dotProducts(fused.x.data(), fusedSets, count, n, dots);
            for (int32_t k = 0; k < count; ++k)
                ASSERT_EQ(dots[k], dotProductScalar(single.x.data(), singleSets[k], n)) << "n " << n << " set " << k;
            kernels.trainWeightSets(fused.x.data(), fusedSets, count, n, errs);
            // Sets are trained one after another here, so a repeated set gets its second update on
            // top of the first, and the kernel under test must end at the same weights.
            for (int32_t k = 0; k < count; ++k) trainWeightsScalar(single.x.data(), singleSets[k], n, errs[k]);
            // Comparing the whole array also catches writes past n or into sets that were not
            // selected.
            for (int i = 0; i < 800 * kMaxSets; ++i) ASSERT_EQ(fused.w[i], single.w[i]) << "n " << n << " at " << i;
        }
    }
}

}  // namespace

// The fixed-count tables against the same definition, through the generic signature.
const MixerSetKernelTable* tableUnderTest = nullptr;
// Adapter to the generic signature: count picks the table entry, and tableUnderTest must be set
// before the call. checkAgainstSingleSet starts at count 1, so the null entry 0 is not reached.
void dotProductsOfTable(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out) {
    tableUnderTest->dotProducts[count](x, sets, n, out);
}
void trainWeightSetsOfTable(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs) {
    tableUnderTest->trainWeightSets[count](x, sets, n, errs);
}

TEST(MixerSetKernels, FixedCountTablesEqualTheSingleSetDefinition) {
    const std::vector<const MixerSetKernelTable*> tables = supportedMixerSetKernelTables();
    ASSERT_STREQ(tables.front()->name, "scalar");
    bool chosenIsListed = false;
    for (const MixerSetKernelTable* table : tables) {
        // Compares addresses, so the table in use must be one of the listed objects and not merely
        // an equal copy.
        chosenIsListed = chosenIsListed || table == &mixerSetKernelTable();
        EXPECT_EQ(table->dotProducts[0], nullptr);
        EXPECT_EQ(table->trainWeightSets[0], nullptr);
        tableUnderTest = table;
        for (bool extremes : {false, true})
            for (bool repeat : {false, true})
                checkAgainstSingleSet({dotProductsOfTable, trainWeightSetsOfTable}, extremes, repeat);
    }
    EXPECT_TRUE(chosenIsListed);
    const char* forced = std::getenv("LURVIK_SCALAR");
    if (forced && *forced && *forced != '0') {
        EXPECT_STREQ(mixerSetKernelTable().name, "scalar");
    }
}

TEST(MixerSetKernels, EqualTheSingleSetDefinition) {
    const MixerSetKernels scalar{dotProductsScalar, trainWeightSetsScalar};
    for (bool extremes : {false, true}) {
        for (bool repeat : {false, true}) {
            checkAgainstSingleSet(mixerSetKernels, extremes, repeat);
            checkAgainstSingleSet(scalar, extremes, repeat);
#if defined(__x86_64__) || defined(__i386__)
            // The AVX2 kernels may run only where the processor has those instructions, hence the
            // check at run time.
            if (cpuHasAvx2()) checkAgainstSingleSet({dotProductsAvx2, trainWeightSetsAvx2}, extremes, repeat);
#endif
        }
    }
}
