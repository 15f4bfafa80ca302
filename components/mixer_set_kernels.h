// The Mixer's kernels over several weight sets at once: one pass over the inputs serves every
// selected set, so each input vector is loaded (and, for training, doubled) once per bit.
//
// dotProducts(x, sets, count, n, out): out[k] = dotProduct(x, sets[k], n) for k < count.
// trainWeightSets(x, sets, count, n, errs): trainWeights(x, sets[k], n, errs[k]) for k < count.
// REQUIRES: 1 <= count <= kMaxSets; n a positive multiple of 8; x and every set 16-byte aligned;
// the sets do not overlap x. Results equal the single-set kernels exactly.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t kMaxSets = 8;

struct MixerSetKernels {
    void (*dotProducts)(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
    void (*trainWeightSets)(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n,
                            const int32_t* errs);
};

// The same two kernels with the count fixed: entry c serves exactly c sets (entry 0 is null), so
// that a caller who knows the count skips the choice between counts. Same REQUIREMENTS and results.
struct MixerSetKernelTable {
    using DotProducts = void (*)(const int16_t* x, int16_t* const* sets, int32_t n, int32_t* out);
    using TrainWeightSets = void (*)(const int16_t* x, int16_t* const* sets, int32_t n, const int32_t* errs);
    DotProducts dotProducts[kMaxSets + 1];
    TrainWeightSets trainWeightSets[kMaxSets + 1];
    const char* name;
};

// Chosen once with the single-set kernels (scalar when LURVIK_SCALAR=1).
extern const MixerSetKernels mixerSetKernels;
// The table in use, chosen by the same rule.
const MixerSetKernelTable& mixerSetKernelTable();
// Every table this processor runs, the scalar definition first (for tests and benchmarks).
std::vector<const MixerSetKernelTable*> supportedMixerSetKernelTables();
// The 512-bit table (AVX-512 BW), or null where the processor or the system lacks it.
const MixerSetKernelTable* avx512SetKernelTable();

void dotProductsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
void trainWeightSetsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs);
#if defined(__x86_64__) || defined(__i386__)
void dotProductsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
void trainWeightSetsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs);
#endif
