// Block allocation: calloc for small blocks, anonymous huge-page mappings for large ones.
#include "core/block_allocation.h"

#include <cstdint>
#include <cstdlib>

// AddressSanitizer checks only the heap: a sanitizer build keeps every block there, so that a
// stray index into a large table is reported too.
#if defined(__SANITIZE_ADDRESS__)
#define LURVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LURVIK_ASAN 1
#endif
#endif

#if defined(__linux__) && !defined(LURVIK_ASAN)
#include <sys/mman.h>
#define LURVIK_MMAP 1
#endif

#ifdef LURVIK_MMAP
namespace {
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kMapThreshold = size_t{1} << 20;
}  // namespace

void* allocateBlock(size_t bytes) {
    if (bytes < kMapThreshold) return std::calloc(bytes, 1);
    // Over-map by one huge page so that the block can start on a huge-page boundary.
    const size_t mapped = bytes + kHugePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t start = (b + kHugePage - 1) & ~(kHugePage - 1);
    if (start > b) munmap(base, start - b);
    const uintptr_t end = b + mapped, blockEnd = start + bytes;
    const uintptr_t tail = (blockEnd + 4095) & ~uintptr_t{4095};
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    madvise(reinterpret_cast<void*>(start), tail - start, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void releaseBlock(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kMapThreshold) {
        std::free(p);
        return;
    }
    munmap(p, (bytes + 4095) & ~size_t{4095});
}
#else
void* allocateBlock(size_t bytes) { return std::calloc(bytes, 1); }
void releaseBlock(void* p, size_t) { std::free(p); }
#endif
