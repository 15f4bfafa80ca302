// Construction of the Stretch and Ilog tables, with integer arithmetic only, at compile time.
#include "core/logistic.h"

namespace {
constexpr std::array<int16_t, 4096> makeStretch() {
    std::array<int16_t, 4096> table{};
    int32_t next = 0;
    for (int32_t x = -2047; x <= 2047; ++x) {
        const int32_t v = squash(x);
        for (int32_t p = next; p <= v; ++p) table[p] = static_cast<int16_t>(x);
        if (v + 1 > next) next = v + 1;
    }
    table[4095] = 2047;
    return table;
}

constexpr std::array<uint8_t, 65536> makeIlog() {
    std::array<uint8_t, 65536> table{};
    uint32_t a = 0xD80000u;  // stays below 2^32 (ends at 0xFFFFC78F) but exceeds 2^31
    for (uint32_t x = 2; x < 65536; ++x) {
        a += 774541002u / (2 * x - 1);
        table[x] = static_cast<uint8_t>(a >> 24);
    }
    return table;
}
}  // namespace

constexpr std::array<int16_t, 4096> kStretchTable = makeStretch();
constexpr std::array<uint8_t, 65536> kIlogTable = makeIlog();
