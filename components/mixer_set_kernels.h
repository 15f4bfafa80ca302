// The Mixer's kernels over several weight sets at once: one pass over the inputs serves every
// selected set, so each input vector is loaded (and, for training, doubled) once per bit.
//
// dotProducts(x, sets, count, n, out): out[k] = dotProduct(x, sets[k], n) for k < count.
// trainWeightSets(x, sets, count, n, errs): trainWeights(x, sets[k], n, errs[k]) for k < count.
// REQUIRES: 1 <= count <= kMaxSets; n a positive multiple of 8; x and every set 16-byte aligned;
// the sets do not overlap x. Results equal the single-set kernels exactly.
#pragma once
#include <cstdint>

constexpr int32_t kMaxSets = 8;

struct MixerSetKernels {
    void (*dotProducts)(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
    void (*trainWeightSets)(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n,
                            const int32_t* errs);
};

// Chosen once with the single-set kernels (scalar when LURVIK_SCALAR=1).
extern const MixerSetKernels mixerSetKernels;

void dotProductsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
void trainWeightSetsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs);
#if defined(__x86_64__) || defined(__i386__)
void dotProductsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out);
void trainWeightSetsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs);
#endif
