// The multi-set Mixer kernels in 512-bit vectors (AVX-512 BW): 32 inputs a step for every set,
// the last 8, 16 or 24 inputs by a masked step, which reads and writes nothing past n.
//
// The same sums and saturations as the single-set definition: a pair sum is shifted before it is
// added, the sums wrap at 32 bits (so their order does not matter), and training updates each set
// in the order of the sets at every step, so that a set selected twice learns twice, in order.
#include "components/mixer_set_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's 512-bit intrinsics start some results from a deliberately undefined vector, which it
// then warns about where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {
#define LURVIK_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// One step of 32 inputs for one set: the 16 pair sums, each shifted, added to the accumulator.
LURVIK_AVX512_INLINE __m512i dotStep(__m512i acc, __m512i xv, const int16_t* w) {
    return _mm512_add_epi32(acc, _mm512_srai_epi32(_mm512_madd_epi16(xv, _mm512_loadu_si512(w)), 8));
}
// The same for the lanes of mask only (the others read as zero, and a zero pair adds nothing).
LURVIK_AVX512_INLINE __m512i dotStepMasked(__m512i acc, __m512i xv, const int16_t* w, __mmask32 mask) {
    return _mm512_add_epi32(acc,
                            _mm512_srai_epi32(_mm512_madd_epi16(xv, _mm512_maskz_loadu_epi16(mask, w)), 8));
}

// The accumulators and set pointers are named variables, as in the 256-bit kernels, so that the
// compiler keeps them in registers; the sets from K on are never touched.
template <int K>
__attribute__((target("avx512f,avx512bw"))) void dotProducts512(const int16_t* x, int16_t* const* sets,
                                                                int32_t n, int32_t* out) {
    const int16_t* const w0 = sets[0];
    const int16_t* const w1 = K > 1 ? sets[1] : w0;
    const int16_t* const w2 = K > 2 ? sets[2] : w0;
    const int16_t* const w3 = K > 3 ? sets[3] : w0;
    const int16_t* const w4 = K > 4 ? sets[4] : w0;
    const int16_t* const w5 = K > 5 ? sets[5] : w0;
    const int16_t* const w6 = K > 6 ? sets[6] : w0;
    const int16_t* const w7 = K > 7 ? sets[7] : w0;
    const __m512i zero = _mm512_setzero_si512();
    __m512i a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero, a6 = zero, a7 = zero;
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i xv = _mm512_loadu_si512(x + i);
        a0 = dotStep(a0, xv, w0 + i);
        if (K > 1) a1 = dotStep(a1, xv, w1 + i);
        if (K > 2) a2 = dotStep(a2, xv, w2 + i);
        if (K > 3) a3 = dotStep(a3, xv, w3 + i);
        if (K > 4) a4 = dotStep(a4, xv, w4 + i);
        if (K > 5) a5 = dotStep(a5, xv, w5 + i);
        if (K > 6) a6 = dotStep(a6, xv, w6 + i);
        if (K > 7) a7 = dotStep(a7, xv, w7 + i);
    }
    if (i < n) {
        const __mmask32 mask = static_cast<__mmask32>((1u << (n - i)) - 1u);
        const __m512i xv = _mm512_maskz_loadu_epi16(mask, x + i);
        a0 = dotStepMasked(a0, xv, w0 + i, mask);
        if (K > 1) a1 = dotStepMasked(a1, xv, w1 + i, mask);
        if (K > 2) a2 = dotStepMasked(a2, xv, w2 + i, mask);
        if (K > 3) a3 = dotStepMasked(a3, xv, w3 + i, mask);
        if (K > 4) a4 = dotStepMasked(a4, xv, w4 + i, mask);
        if (K > 5) a5 = dotStepMasked(a5, xv, w5 + i, mask);
        if (K > 6) a6 = dotStepMasked(a6, xv, w6 + i, mask);
        if (K > 7) a7 = dotStepMasked(a7, xv, w7 + i, mask);
    }
    out[0] = _mm512_reduce_add_epi32(a0);
    if (K > 1) out[1] = _mm512_reduce_add_epi32(a1);
    if (K > 2) out[2] = _mm512_reduce_add_epi32(a2);
    if (K > 3) out[3] = _mm512_reduce_add_epi32(a3);
    if (K > 4) out[4] = _mm512_reduce_add_epi32(a4);
    if (K > 5) out[5] = _mm512_reduce_add_epi32(a5);
    if (K > 6) out[6] = _mm512_reduce_add_epi32(a6);
    if (K > 7) out[7] = _mm512_reduce_add_epi32(a7);
}

// One step of 32 inputs (x2: the inputs doubled) for one set; masked, the lanes of mask only.
LURVIK_AVX512_INLINE __m512i trainDelta(__m512i x2, __m512i e, __m512i one) {
    return _mm512_srai_epi16(_mm512_adds_epi16(_mm512_mulhi_epi16(x2, e), one), 1);
}
LURVIK_AVX512_INLINE void trainStep(__m512i x2, __m512i e, __m512i one, int16_t* w) {
    _mm512_storeu_si512(w, _mm512_adds_epi16(_mm512_loadu_si512(w), trainDelta(x2, e, one)));
}
LURVIK_AVX512_INLINE void trainStepMasked(__m512i x2, __m512i e, __m512i one, int16_t* w, __mmask32 mask) {
    const __m512i wv = _mm512_maskz_loadu_epi16(mask, w);
    _mm512_mask_storeu_epi16(w, mask, _mm512_adds_epi16(wv, trainDelta(x2, e, one)));
}

template <int K>
__attribute__((target("avx512f,avx512bw"))) void trainWeightSets512(const int16_t* x, int16_t* const* sets,
                                                                    int32_t n, const int32_t* errs) {
    int16_t* const w0 = sets[0];
    int16_t* const w1 = K > 1 ? sets[1] : w0;
    int16_t* const w2 = K > 2 ? sets[2] : w0;
    int16_t* const w3 = K > 3 ? sets[3] : w0;
    int16_t* const w4 = K > 4 ? sets[4] : w0;
    int16_t* const w5 = K > 5 ? sets[5] : w0;
    int16_t* const w6 = K > 6 ? sets[6] : w0;
    int16_t* const w7 = K > 7 ? sets[7] : w0;
    const __m512i e0 = _mm512_set1_epi16(static_cast<int16_t>(errs[0]));
    const __m512i e1 = K > 1 ? _mm512_set1_epi16(static_cast<int16_t>(errs[1])) : e0;
    const __m512i e2 = K > 2 ? _mm512_set1_epi16(static_cast<int16_t>(errs[2])) : e0;
    const __m512i e3 = K > 3 ? _mm512_set1_epi16(static_cast<int16_t>(errs[3])) : e0;
    const __m512i e4 = K > 4 ? _mm512_set1_epi16(static_cast<int16_t>(errs[4])) : e0;
    const __m512i e5 = K > 5 ? _mm512_set1_epi16(static_cast<int16_t>(errs[5])) : e0;
    const __m512i e6 = K > 6 ? _mm512_set1_epi16(static_cast<int16_t>(errs[6])) : e0;
    const __m512i e7 = K > 7 ? _mm512_set1_epi16(static_cast<int16_t>(errs[7])) : e0;
    const __m512i one = _mm512_set1_epi16(1);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512i x2 = _mm512_loadu_si512(x + i);
        x2 = _mm512_adds_epi16(x2, x2);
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
        const __mmask32 mask = static_cast<__mmask32>((1u << (n - i)) - 1u);
        __m512i x2 = _mm512_maskz_loadu_epi16(mask, x + i);
        x2 = _mm512_adds_epi16(x2, x2);
        trainStepMasked(x2, e0, one, w0 + i, mask);
        if (K > 1) trainStepMasked(x2, e1, one, w1 + i, mask);
        if (K > 2) trainStepMasked(x2, e2, one, w2 + i, mask);
        if (K > 3) trainStepMasked(x2, e3, one, w3 + i, mask);
        if (K > 4) trainStepMasked(x2, e4, one, w4 + i, mask);
        if (K > 5) trainStepMasked(x2, e5, one, w5 + i, mask);
        if (K > 6) trainStepMasked(x2, e6, one, w6 + i, mask);
        if (K > 7) trainStepMasked(x2, e7, one, w7 + i, mask);
    }
}

const MixerSetKernelTable kAvx512Table = {
    {nullptr, dotProducts512<1>, dotProducts512<2>, dotProducts512<3>, dotProducts512<4>, dotProducts512<5>,
     dotProducts512<6>, dotProducts512<7>, dotProducts512<8>},
    {nullptr, trainWeightSets512<1>, trainWeightSets512<2>, trainWeightSets512<3>, trainWeightSets512<4>,
     trainWeightSets512<5>, trainWeightSets512<6>, trainWeightSets512<7>, trainWeightSets512<8>},
    "avx512"};
}  // namespace

const MixerSetKernelTable* avx512SetKernelTable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &kAvx512Table : nullptr;
}
#else
const MixerSetKernelTable* avx512SetKernelTable() { return nullptr; }
#endif
