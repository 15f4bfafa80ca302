// BH<N>: hash table of N-byte buckets in groups of eight, each with a 16-bit checksum (bytes 0-1) and
// the owner's data from byte 2, which doubles as the priority (0 = free). A hit moves the bucket to
// the front of its group; a miss inserts at the front and drops the lower-priority of the last two.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/array.h"

template <int N>
class BH {
    static_assert(N >= 3, "a bucket holds a checksum and at least one data byte");

public:
    // REQUIRES: n is a power of two and at least 8.
    BH(MemoryStats* stats, int64_t n) : table_(stats, n * N), mask_(static_cast<uint32_t>(n - 1)) {}

    // Returns byte 2 of the bucket that now belongs to i: always the first bucket of its group.
    uint8_t* find(uint32_t i) {
        const uint16_t chk = static_cast<uint16_t>((i ^ (i >> 16)) & 0xFFFF);
        uint8_t* base = &table_[groupStart(i)];
        int j = 0;
        for (; j < 8; ++j) {
            uint8_t* b = base + j * N;
            if (b[2] == 0) std::memcpy(b, &chk, 2);
            uint16_t have;
            std::memcpy(&have, b, 2);
            if (have == chk) break;
        }
        if (j == 0) return base + 2;
        if (j < 8) {
            uint8_t tmp[N];
            std::memcpy(tmp, base + j * N, N);
            std::memmove(base + N, base, static_cast<size_t>(j) * N);
            std::memcpy(base, tmp, N);
            return base + 2;
        }
        const int victim = base[6 * N + 2] < base[7 * N + 2] ? 6 : 7;
        std::memmove(base + N, base, static_cast<size_t>(victim) * N);
        std::memset(base, 0, N);
        std::memcpy(base, &chk, 2);
        return base + 2;
    }

    // Asks for the group of buckets that find(i) reads (a caller with several lookups to make
    // asks for all of them first, so that their misses overlap).
    void prefetch(uint32_t i) const {
        const char* group = reinterpret_cast<const char*>(&table_[groupStart(i)]);
        PREFETCH(group);
        if (8 * N > 64) PREFETCH(group + 8 * N - 1);  // a group of more than a line may span two
    }

    uint8_t* bucket(int64_t k) { return &table_[k * N]; }

private:
    // The offset of the group of eight buckets that holds i.
    int64_t groupStart(uint32_t i) const { return static_cast<int64_t>((i << 3) & mask_) * N; }

    Array<uint8_t, 64> table_;
    uint32_t mask_;  // bucket count - 1
};
