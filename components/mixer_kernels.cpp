// Scalar, SSE2 and AVX2 versions of dotProduct and trainWeights, and the choice between them.
#include "components/mixer_kernels.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LURVIK_X86 1
#endif

namespace {
inline int32_t saturate16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
}  // namespace

// Pairs are the unit because _mm_madd_epi16 yields pair sums, so the vector versions can match
// this bit for bit. An odd n would read one element past the end.
int32_t dotProductScalar(const int16_t* x, const int16_t* w, int32_t n) {
    uint32_t sum = 0;
    for (int32_t j = 0; j < n; j += 2) {
        // Each product fits in 32 bits; the pair sum may wrap (only -32768 * -32768 twice does).
        const uint32_t pair = static_cast<uint32_t>(x[j] * w[j]) + static_cast<uint32_t>(x[j + 1] * w[j + 1]);
        // The cast back to signed makes the shift arithmetic, rounding down: inputs 100, -3 with
        // weights 200, 50 give 19850 >> 8 = 77, while a pair sum of -1 gives -1, not 0. Shifting
        // the total instead would change results.
        sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
    }
    return static_cast<int32_t>(sum);
}

void trainWeightsScalar(const int16_t* x, int16_t* w, int32_t n, int32_t err) {
    // Keeps the low 16 bits as _mm_set1_epi16 does, so an err of 40000 acts as -25536; callers
    // must keep err in range for a meaningful step.
    const int32_t e = static_cast<int16_t>(err);
    for (int32_t i = 0; i < n; ++i) {
        int32_t t = saturate16(2 * x[i]);
        t = (t * e) >> 16;
        // Adding 1 before halving rounds to nearest. With x = 1000 and err = 500, 2000 * 500 >> 16
        // = 15, then 16 >> 1 = 8 is added to the weight. A high half of 0 or -1 gives 0, so small
        // products leave the weight alone. The clamp cannot trigger here, as the high half is at
        // most 16384; it mirrors the saturating vector add.
        t = saturate16(t + 1) >> 1;
        w[i] = static_cast<int16_t>(saturate16(w[i] + t));
    }
}

#ifdef LURVIK_X86
int32_t dotProductSse2(const int16_t* x, const int16_t* w, int32_t n) {
    // Two accumulators, so that the additions of one step do not wait for the previous step.
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    int32_t i = 0;
    // With n a multiple of 8, this leaves either nothing or exactly 8 elements for the single step
    // below.
    for (; i + 16 <= n; i += 16) {
        const __m128i p0 = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
        const __m128i p1 = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i + 8)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(w + i + 8)));
        s0 = _mm_add_epi32(s0, _mm_srai_epi32(p0, 8));
        s1 = _mm_add_epi32(s1, _mm_srai_epi32(p1, 8));
    }
    if (i < n) {
        const __m128i p = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
        s0 = _mm_add_epi32(s0, _mm_srai_epi32(p, 8));
    }
    __m128i sum = _mm_add_epi32(s0, s1);
    // Folds lanes a, b, c, d to a+c, b+d, then the next line brings the full total into lane 0,
    // the only one returned.
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    return _mm_cvtsi128_si32(sum);
}

void trainWeightsSse2(const int16_t* x, int16_t* w, int32_t n, int32_t err) {
    const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
    const __m128i one = _mm_set1_epi16(1);
    // Each step loads and stores 8 whole weights, so an n that is not a multiple of 8 would write
    // past the set.
    for (int32_t i = 0; i < n; i += 8) {
        __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        t = _mm_adds_epi16(t, t);
        // Keeps the high 16 bits of each signed product, the scalar version's >> 16.
        t = _mm_mulhi_epi16(t, e);
        t = _mm_srai_epi16(_mm_adds_epi16(t, one), 1);
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
    }
}

// The target attribute permits AVX2 in this function alone, so it may be called only where
// cpuHasAvx2() is true. For n = 56 it takes one step each of 32, 16 and 8.
__attribute__((target("avx2"))) int32_t dotProductAvx2(const int16_t* x, const int16_t* w, int32_t n) {
    // Two accumulators over 32 elements per step, then at most one step of 16 and one of 8.
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    int32_t i = 0;
    // Unaligned loads, since callers promise 16-byte alignment and not 32.
    for (; i + 32 <= n; i += 32) {
        const __m256i p0 = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)));
        const __m256i p1 = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 16)));
        s0 = _mm256_add_epi32(s0, _mm256_srai_epi32(p0, 8));
        s1 = _mm256_add_epi32(s1, _mm256_srai_epi32(p1, 8));
    }
    if (i + 16 <= n) {
        const __m256i p = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)));
        s0 = _mm256_add_epi32(s0, _mm256_srai_epi32(p, 8));
        i += 16;
    }
    s0 = _mm256_add_epi32(s0, s1);
    // Folds the upper half onto the lower, so that the last 8 elements can be added in a 128-bit
    // register.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(s0), _mm256_extracti128_si256(s0, 1));
    if (i < n) {
        const __m128i p = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
        s = _mm_add_epi32(s, _mm_srai_epi32(p, 8));
    }
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) void trainWeightsAvx2(const int16_t* x, int16_t* w, int32_t n, int32_t err) {
    const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
    const __m256i one = _mm256_set1_epi16(1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        t = _mm256_adds_epi16(t, t);
        t = _mm256_mulhi_epi16(t, e);
        t = _mm256_srai_epi16(_mm256_adds_epi16(t, one), 1);
        __m256i* wp = reinterpret_cast<__m256i*>(w + i);
        _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), t));
    }
    // At most 8 elements remain, and i is a multiple of 16, so both pointers keep the alignment
    // the SSE2 loads need.
    if (i < n) trainWeightsSse2(x + i, w + i, n - i, err);
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool cpuHasAvx2() { return false; }
#endif

bool scalarKernelsForced() {
    const char* forced = std::getenv("LURVIK_SCALAR");
    // Only the first character counts: unset, empty or starting with 0 means not forced, and any
    // other text forces scalar.
    return forced && *forced && *forced != '0';
}

// Ordered from scalar to widest; chooseKernels relies on this by taking the front or the back.
std::vector<MixerKernels> supportedMixerKernels() {
    std::vector<MixerKernels> k{{dotProductScalar, trainWeightsScalar, "scalar"}};
#ifdef LURVIK_X86
    k.push_back({dotProductSse2, trainWeightsSse2, "sse2"});
    if (cpuHasAvx2()) k.push_back({dotProductAvx2, trainWeightsAvx2, "avx2"});
#endif
    return k;
}

namespace {
// The widest kernels the processor runs, unless the scalar ones are forced.
MixerKernels chooseKernels() {
    if (scalarKernelsForced()) return supportedMixerKernels().front();
    return supportedMixerKernels().back();
}
}  // namespace

// Filled in during static initialisation, so initialisers in other files must not call through it.
const MixerKernels mixerKernels = chooseKernels();
