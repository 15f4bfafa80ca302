// hash: combines up to five 32-bit context values into one. Inputs left out are 0xFFFFFFFF, so
// hash(x) differs from hash(x, 0, 0, 0, 0). All arithmetic wraps modulo 2^32; shifts are logical.
#pragma once
#include <cstdint>

#include "core/platform.h"

FORCE_INLINE uint32_t hash(uint32_t a, uint32_t b = 0xFFFFFFFFu, uint32_t c = 0xFFFFFFFFu,
                           uint32_t d = 0xFFFFFFFFu, uint32_t e = 0xFFFFFFFFu) {
    const uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
    return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}
