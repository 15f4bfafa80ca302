// Multi-set versions of dotProduct and trainWeights: the scalar ones loop over the single-set
// definition; the AVX2 ones keep one accumulator per set in registers and sum the accumulators of
// all sets together at the end.
#include "components/mixer_set_kernels.h"

#include "components/mixer_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LURVIK_X86 1
#endif

void dotProductsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out) {
    for (int32_t k = 0; k < count; ++k) out[k] = mixerKernels.dotProduct(x, sets[k], n);
}

void trainWeightSetsScalar(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs) {
    for (int32_t k = 0; k < count; ++k) mixerKernels.trainWeights(x, sets[k], n, errs[k]);
}

namespace {

// The scalar definition for a fixed count.
template <int K>
void dotProductsOfScalar(const int16_t* x, int16_t* const* sets, int32_t n, int32_t* out) {
    for (int k = 0; k < K; ++k) out[k] = dotProductScalar(x, sets[k], n);
}
template <int K>
void trainWeightSetsOfScalar(const int16_t* x, int16_t* const* sets, int32_t n, const int32_t* errs) {
    for (int k = 0; k < K; ++k) trainWeightsScalar(x, sets[k], n, errs[k]);
}

// The single-set kernels in use, once per set (where the processor lacks AVX2).
template <int K>
void dotProductsOfEachSet(const int16_t* x, int16_t* const* sets, int32_t n, int32_t* out) {
    for (int k = 0; k < K; ++k) out[k] = mixerKernels.dotProduct(x, sets[k], n);
}
template <int K>
void trainWeightSetsOfEachSet(const int16_t* x, int16_t* const* sets, int32_t n, const int32_t* errs) {
    for (int k = 0; k < K; ++k) mixerKernels.trainWeights(x, sets[k], n, errs[k]);
}

#ifdef LURVIK_X86
#define LURVIK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// One step of 16 inputs for one set: the 8 pair sums, each shifted, added to the accumulator.
LURVIK_AVX2_INLINE __m256i dotStep(__m256i acc, __m256i xv, const int16_t* w) {
    const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    return _mm256_add_epi32(acc, _mm256_srai_epi32(_mm256_madd_epi16(xv, wv), 8));
}
// Two steps at once (32 inputs); the sums wrap at 32 bits, so their order does not matter.
LURVIK_AVX2_INLINE __m256i dotStep2(__m256i acc, __m256i xa, __m256i xb, const int16_t* w) {
    const __m256i pa = _mm256_madd_epi16(xa, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
    const __m256i pb = _mm256_madd_epi16(xb, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16)));
    return _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_srai_epi32(pa, 8), _mm256_srai_epi32(pb, 8)));
}
// The last 8 inputs: their 4 pair sums go to the low half of the accumulator.
LURVIK_AVX2_INLINE __m256i dotTail(__m256i acc, __m128i xv, const int16_t* w) {
    const __m128i p = _mm_madd_epi16(xv, _mm_load_si128(reinterpret_cast<const __m128i*>(w)));
    return _mm256_add_epi32(acc, _mm256_zextsi128_si256(_mm_srai_epi32(p, 8)));
}

// The accumulators and set pointers are named variables rather than arrays, which the compiler
// would keep on the stack; the sets from K on are never touched and their sums are zero.
template <int K>
__attribute__((target("avx2"))) void dotProductsFixed(const int16_t* x, int16_t* const* sets, int32_t n,
                                                      int32_t* out) {
    const int16_t* const w0 = sets[0];
    const int16_t* const w1 = K > 1 ? sets[1] : w0;
    const int16_t* const w2 = K > 2 ? sets[2] : w0;
    const int16_t* const w3 = K > 3 ? sets[3] : w0;
    const int16_t* const w4 = K > 4 ? sets[4] : w0;
    const int16_t* const w5 = K > 5 ? sets[5] : w0;
    const int16_t* const w6 = K > 6 ? sets[6] : w0;
    const int16_t* const w7 = K > 7 ? sets[7] : w0;
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero, a6 = zero, a7 = zero;
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i xa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i xb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16));
        a0 = dotStep2(a0, xa, xb, w0 + i);
        if (K > 1) a1 = dotStep2(a1, xa, xb, w1 + i);
        if (K > 2) a2 = dotStep2(a2, xa, xb, w2 + i);
        if (K > 3) a3 = dotStep2(a3, xa, xb, w3 + i);
        if (K > 4) a4 = dotStep2(a4, xa, xb, w4 + i);
        if (K > 5) a5 = dotStep2(a5, xa, xb, w5 + i);
        if (K > 6) a6 = dotStep2(a6, xa, xb, w6 + i);
        if (K > 7) a7 = dotStep2(a7, xa, xb, w7 + i);
    }
    if (i + 16 <= n) {
        const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        a0 = dotStep(a0, xv, w0 + i);
        if (K > 1) a1 = dotStep(a1, xv, w1 + i);
        if (K > 2) a2 = dotStep(a2, xv, w2 + i);
        if (K > 3) a3 = dotStep(a3, xv, w3 + i);
        if (K > 4) a4 = dotStep(a4, xv, w4 + i);
        if (K > 5) a5 = dotStep(a5, xv, w5 + i);
        if (K > 6) a6 = dotStep(a6, xv, w6 + i);
        if (K > 7) a7 = dotStep(a7, xv, w7 + i);
        i += 16;
    }
    if (i < n) {
        const __m128i xv = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        a0 = dotTail(a0, xv, w0 + i);
        if (K > 1) a1 = dotTail(a1, xv, w1 + i);
        if (K > 2) a2 = dotTail(a2, xv, w2 + i);
        if (K > 3) a3 = dotTail(a3, xv, w3 + i);
        if (K > 4) a4 = dotTail(a4, xv, w4 + i);
        if (K > 5) a5 = dotTail(a5, xv, w5 + i);
        if (K > 6) a6 = dotTail(a6, xv, w6 + i);
        if (K > 7) a7 = dotTail(a7, xv, w7 + i);
    }
    // The eight lanes of every accumulator summed at once: pairs of lanes, then pairs of pairs,
    // within each half; then the two halves.
    const __m256i h01 = _mm256_hadd_epi32(a0, a1);
    const __m256i h23 = _mm256_hadd_epi32(a2, a3);
    const __m256i h45 = _mm256_hadd_epi32(a4, a5);
    const __m256i h67 = _mm256_hadd_epi32(a6, a7);
    const __m256i q0 = _mm256_hadd_epi32(h01, h23);  // sets 0..3, low half then high half
    const __m256i q1 = _mm256_hadd_epi32(h45, h67);  // sets 4..7
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                                          _mm256_permute2x128_si256(q0, q1, 0x31));
    if (K == kMaxSets) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sums);
    } else {
        alignas(32) int32_t all[kMaxSets];
        _mm256_store_si256(reinterpret_cast<__m256i*>(all), sums);
        for (int k = 0; k < K; ++k) out[k] = all[k];
    }
}

// One step of 16 inputs (x2: the inputs doubled) for one set, and the last 8 inputs.
LURVIK_AVX2_INLINE void trainStep(__m256i x2, __m256i e, __m256i one, int16_t* w) {
    const __m256i t = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(x2, e), one), 1);
    __m256i* wp = reinterpret_cast<__m256i*>(w);
    _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), t));
}
LURVIK_AVX2_INLINE void trainTail(__m128i x2, __m256i e, __m128i one, int16_t* w) {
    const __m128i t = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x2, _mm256_castsi256_si128(e)), one), 1);
    __m128i* wp = reinterpret_cast<__m128i*>(w);
    _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
}

// Named variables again: the set pointers copied into an array went through the stack, and the
// vector stores, which may alias anything, would make the loop reload them from there.
template <int K>
__attribute__((target("avx2"))) void trainWeightSetsFixed(const int16_t* x, int16_t* const* sets, int32_t n,
                                                          const int32_t* errs) {
    int16_t* const w0 = sets[0];
    int16_t* const w1 = K > 1 ? sets[1] : w0;
    int16_t* const w2 = K > 2 ? sets[2] : w0;
    int16_t* const w3 = K > 3 ? sets[3] : w0;
    int16_t* const w4 = K > 4 ? sets[4] : w0;
    int16_t* const w5 = K > 5 ? sets[5] : w0;
    int16_t* const w6 = K > 6 ? sets[6] : w0;
    int16_t* const w7 = K > 7 ? sets[7] : w0;
    const __m256i e0 = _mm256_set1_epi16(static_cast<int16_t>(errs[0]));
    const __m256i e1 = K > 1 ? _mm256_set1_epi16(static_cast<int16_t>(errs[1])) : e0;
    const __m256i e2 = K > 2 ? _mm256_set1_epi16(static_cast<int16_t>(errs[2])) : e0;
    const __m256i e3 = K > 3 ? _mm256_set1_epi16(static_cast<int16_t>(errs[3])) : e0;
    const __m256i e4 = K > 4 ? _mm256_set1_epi16(static_cast<int16_t>(errs[4])) : e0;
    const __m256i e5 = K > 5 ? _mm256_set1_epi16(static_cast<int16_t>(errs[5])) : e0;
    const __m256i e6 = K > 6 ? _mm256_set1_epi16(static_cast<int16_t>(errs[6])) : e0;
    const __m256i e7 = K > 7 ? _mm256_set1_epi16(static_cast<int16_t>(errs[7])) : e0;
    const __m256i one = _mm256_set1_epi16(1);
    // In the order of the sets at every step: a set selected twice learns twice, in order.
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        x2 = _mm256_adds_epi16(x2, x2);
        trainStep(x2, e0, one, w0 + i);
        if (K > 1) trainStep(x2, e1, one, w1 + i);
        if (K > 2) trainStep(x2, e2, one, w2 + i);
        if (K > 3) trainStep(x2, e3, one, w3 + i);
        if (K > 4) trainStep(x2, e4, one, w4 + i);
        if (K > 5) trainStep(x2, e5, one, w5 + i);
        if (K > 6) trainStep(x2, e6, one, w6 + i);
        if (K > 7) trainStep(x2, e7, one, w7 + i);
    }
    if (i < n) {
        const __m128i one8 = _mm_set1_epi16(1);
        __m128i x2 = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        x2 = _mm_adds_epi16(x2, x2);
        trainTail(x2, e0, one8, w0 + i);
        if (K > 1) trainTail(x2, e1, one8, w1 + i);
        if (K > 2) trainTail(x2, e2, one8, w2 + i);
        if (K > 3) trainTail(x2, e3, one8, w3 + i);
        if (K > 4) trainTail(x2, e4, one8, w4 + i);
        if (K > 5) trainTail(x2, e5, one8, w5 + i);
        if (K > 6) trainTail(x2, e6, one8, w6 + i);
        if (K > 7) trainTail(x2, e7, one8, w7 + i);
    }
}
#endif

const MixerSetKernelTable kScalarTable = {
    {nullptr, dotProductsOfScalar<1>, dotProductsOfScalar<2>, dotProductsOfScalar<3>, dotProductsOfScalar<4>,
     dotProductsOfScalar<5>, dotProductsOfScalar<6>, dotProductsOfScalar<7>, dotProductsOfScalar<8>},
    {nullptr, trainWeightSetsOfScalar<1>, trainWeightSetsOfScalar<2>, trainWeightSetsOfScalar<3>,
     trainWeightSetsOfScalar<4>, trainWeightSetsOfScalar<5>, trainWeightSetsOfScalar<6>, trainWeightSetsOfScalar<7>,
     trainWeightSetsOfScalar<8>},
    "scalar"};

const MixerSetKernelTable kEachSetTable = {
    {nullptr, dotProductsOfEachSet<1>, dotProductsOfEachSet<2>, dotProductsOfEachSet<3>, dotProductsOfEachSet<4>,
     dotProductsOfEachSet<5>, dotProductsOfEachSet<6>, dotProductsOfEachSet<7>, dotProductsOfEachSet<8>},
    {nullptr, trainWeightSetsOfEachSet<1>, trainWeightSetsOfEachSet<2>, trainWeightSetsOfEachSet<3>,
     trainWeightSetsOfEachSet<4>, trainWeightSetsOfEachSet<5>, trainWeightSetsOfEachSet<6>,
     trainWeightSetsOfEachSet<7>, trainWeightSetsOfEachSet<8>},
    "each set"};

#ifdef LURVIK_X86
const MixerSetKernelTable kAvx2Table = {
    {nullptr, dotProductsFixed<1>, dotProductsFixed<2>, dotProductsFixed<3>, dotProductsFixed<4>,
     dotProductsFixed<5>, dotProductsFixed<6>, dotProductsFixed<7>, dotProductsFixed<8>},
    {nullptr, trainWeightSetsFixed<1>, trainWeightSetsFixed<2>, trainWeightSetsFixed<3>, trainWeightSetsFixed<4>,
     trainWeightSetsFixed<5>, trainWeightSetsFixed<6>, trainWeightSetsFixed<7>, trainWeightSetsFixed<8>},
    "avx2"};
#endif

}  // namespace

#ifdef LURVIK_X86
void dotProductsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out) {
    kAvx2Table.dotProducts[count < kMaxSets ? count : kMaxSets](x, sets, n, out);
}

void trainWeightSetsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs) {
    kAvx2Table.trainWeightSets[count < kMaxSets ? count : kMaxSets](x, sets, n, errs);
}
#endif

namespace {
// Decided on its own rather than from mixerKernels, whose initialisation in another file may come
// later; the rule is the same.
MixerSetKernels chooseSetKernels() {
#ifdef LURVIK_X86
    if (!scalarKernelsForced() && cpuHasAvx2()) return {dotProductsAvx2, trainWeightSetsAvx2};
#endif
    return {dotProductsScalar, trainWeightSetsScalar};
}
}  // namespace

const MixerSetKernels mixerSetKernels = chooseSetKernels();

const MixerSetKernelTable& mixerSetKernelTable() {
    static const MixerSetKernelTable* const chosen = [] {
        if (scalarKernelsForced()) return &kScalarTable;
#ifdef LURVIK_X86
        if (const MixerSetKernelTable* widest = avx512SetKernelTable()) return widest;
        if (cpuHasAvx2()) return &kAvx2Table;
#endif
        return &kEachSetTable;
    }();
    return *chosen;
}

std::vector<const MixerSetKernelTable*> supportedMixerSetKernelTables() {
    std::vector<const MixerSetKernelTable*> tables{&kScalarTable, &kEachSetTable};
#ifdef LURVIK_X86
    if (cpuHasAvx2()) tables.push_back(&kAvx2Table);
#endif
    if (const MixerSetKernelTable* widest = avx512SetKernelTable()) tables.push_back(widest);
    return tables;
}
