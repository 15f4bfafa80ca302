// Multi-set versions of dotProduct and trainWeights: the scalar one loops over the single-set
// definition; the AVX2 one keeps one accumulator per set in registers.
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

#ifdef LURVIK_X86
namespace {

template <int K>
__attribute__((target("avx2"))) void dotProductsFixed(const int16_t* x, int16_t* const* sets, int32_t n,
                                                      int32_t* out) {
    __m256i acc[K];
    for (int k = 0; k < K; ++k) acc[k] = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        for (int k = 0; k < K; ++k) {
            const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sets[k] + i));
            acc[k] = _mm256_add_epi32(acc[k], _mm256_srai_epi32(_mm256_madd_epi16(xv, wv), 8));
        }
    }
    for (int k = 0; k < K; ++k) {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc[k]), _mm256_extracti128_si256(acc[k], 1));
        if (i < n) {
            const __m128i p = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(sets[k] + i)));
            s = _mm_add_epi32(s, _mm_srai_epi32(p, 8));
        }
        s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
        s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
        out[k] = _mm_cvtsi128_si32(s);
    }
}

template <int K>
__attribute__((target("avx2"))) void trainWeightSetsFixed(const int16_t* x, int16_t* const* sets, int32_t n,
                                                          const int32_t* errs) {
    __m256i e[K];
    for (int k = 0; k < K; ++k) e[k] = _mm256_set1_epi16(static_cast<int16_t>(errs[k]));
    const __m256i one = _mm256_set1_epi16(1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        x2 = _mm256_adds_epi16(x2, x2);
        for (int k = 0; k < K; ++k) {
            const __m256i t = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(x2, e[k]), one), 1);
            __m256i* wp = reinterpret_cast<__m256i*>(sets[k] + i);
            _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), t));
        }
    }
    if (i < n) {
        const __m128i one8 = _mm_set1_epi16(1);
        __m128i x2 = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        x2 = _mm_adds_epi16(x2, x2);
        for (int k = 0; k < K; ++k) {
            const __m128i ek = _mm_set1_epi16(static_cast<int16_t>(errs[k]));
            const __m128i t = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x2, ek), one8), 1);
            __m128i* wp = reinterpret_cast<__m128i*>(sets[k] + i);
            _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
        }
    }
}

}  // namespace

void dotProductsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, int32_t* out) {
    switch (count) {
        case 1: return dotProductsFixed<1>(x, sets, n, out);
        case 2: return dotProductsFixed<2>(x, sets, n, out);
        case 3: return dotProductsFixed<3>(x, sets, n, out);
        case 4: return dotProductsFixed<4>(x, sets, n, out);
        case 5: return dotProductsFixed<5>(x, sets, n, out);
        case 6: return dotProductsFixed<6>(x, sets, n, out);
        case 7: return dotProductsFixed<7>(x, sets, n, out);
        default: return dotProductsFixed<8>(x, sets, n, out);
    }
}

void trainWeightSetsAvx2(const int16_t* x, int16_t* const* sets, int32_t count, int32_t n, const int32_t* errs) {
    switch (count) {
        case 1: return trainWeightSetsFixed<1>(x, sets, n, errs);
        case 2: return trainWeightSetsFixed<2>(x, sets, n, errs);
        case 3: return trainWeightSetsFixed<3>(x, sets, n, errs);
        case 4: return trainWeightSetsFixed<4>(x, sets, n, errs);
        case 5: return trainWeightSetsFixed<5>(x, sets, n, errs);
        case 6: return trainWeightSetsFixed<6>(x, sets, n, errs);
        case 7: return trainWeightSetsFixed<7>(x, sets, n, errs);
        default: return trainWeightSetsFixed<8>(x, sets, n, errs);
    }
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
