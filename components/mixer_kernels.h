// The two innermost loops of the program, over 16-bit inputs and weights.
//
// dotProduct(x, w, n): sum over pairs j of (x[2j]w[2j] + x[2j+1]w[2j+1]) >> 8, each pair sum and the
//   total wrapping at 32 bits; the shift applies to each pair sum before accumulation.
// trainWeights(x, w, n, err): w[i] = sat(w[i] + (sat((sat(2 x[i]) * e) >> 16) + 1) >> 1), where e is
//   err as a signed 16-bit value and sat clamps to -32768..32767.
// REQUIRES: n is a positive multiple of 8; x and w 16-byte aligned.
// The scalar versions are the definition; SSE2 and AVX2 versions must give identical results. One
// is chosen at start-up from the processor; LURVIK_SCALAR=1 in the environment forces the scalar one.
#pragma once
#include <cstdint>
#include <vector>

#include "core/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

int32_t dotProductScalar(const int16_t* x, const int16_t* w, int32_t n);
void trainWeightsScalar(const int16_t* x, int16_t* w, int32_t n, int32_t err);
#if defined(__x86_64__) || defined(__i386__)
int32_t dotProductSse2(const int16_t* x, const int16_t* w, int32_t n);
void trainWeightsSse2(const int16_t* x, int16_t* w, int32_t n, int32_t err);
int32_t dotProductAvx2(const int16_t* x, const int16_t* w, int32_t n);
void trainWeightsAvx2(const int16_t* x, int16_t* w, int32_t n, int32_t err);

// Exactly 8 inputs (the Mixer's second layer), inline: trainWeights(x, w, 8, err) in SSE2, which
// every x86-64 processor runs.
FORCE_INLINE void trainWeights8Sse2(const int16_t* x, int16_t* w, int32_t err) {
    __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    t = _mm_adds_epi16(t, t);
    t = _mm_mulhi_epi16(t, _mm_set1_epi16(static_cast<int16_t>(err)));
    t = _mm_srai_epi16(_mm_adds_epi16(t, _mm_set1_epi16(1)), 1);
    __m128i* wp = reinterpret_cast<__m128i*>(w);
    _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
}
#endif

struct MixerKernels {
    int32_t (*dotProduct)(const int16_t* x, const int16_t* w, int32_t n);
    void (*trainWeights)(const int16_t* x, int16_t* w, int32_t n, int32_t err);
    const char* name;
};

// The kernels in use, chosen once.
extern const MixerKernels mixerKernels;
// Whether the processor runs the AVX2 kernels.
bool cpuHasAvx2();
// Whether LURVIK_SCALAR in the environment (set and not "0") forces the scalar kernels.
bool scalarKernelsForced();
// Every kernel pair this processor runs, the scalar definition first (for tests and benchmarks).
std::vector<MixerKernels> supportedMixerKernels();
