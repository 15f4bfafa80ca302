// Block allocation: calloc for small blocks, anonymous mappings for large ones, their pages filled
// ahead on several threads when the run asks for it.
#include "core/block_allocation.h"

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define LURVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LURVIK_ASAN 1
#endif
#endif

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#define LURVIK_MMAP 1
#endif

#ifdef LURVIK_MMAP
namespace {
constexpr size_t kPage = 4096;
constexpr size_t pagesFor(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

#ifdef LURVIK_ASAN
// A sanitizer build maps a large block between two inaccessible guard regions and ends it where
// the upper one starts, so that an index past either end of a table faults at once. AddressSanitizer
// never sees the block: a fresh run then costs only the pages it touches, not the poisoning of the
// shadow of every table on every allocation and release (what makes one fuzz input cheap).
// Blocks from 64 KiB up are mapped so; smaller ones stay on the heap, where the sanitizer's
// own red zones watch both ends.
constexpr size_t kGuard = size_t{1} << 16;
constexpr size_t kMapThreshold = size_t{1} << 16;

void* mapFresh(size_t bytes) {
    const size_t body = pagesFor(bytes);
    void* base = mmap(nullptr, body + 2 * kGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(base) + kGuard;
    if (mprotect(start, body, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, body + 2 * kGuard);
        return nullptr;
    }
    // 16-byte aligned like any heap block, as close to the upper guard as that allows.
    return start + ((body - bytes) & ~size_t{15});
}

char* bodyOf(void* p) {
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kPage} - 1));
}

void unmapFresh(void* p, size_t bytes) { munmap(bodyOf(p) - kGuard, pagesFor(bytes) + 2 * kGuard); }

#ifdef LURVIK_REUSE_BLOCKS
// The fuzzing build runs thousands of short runs in one process, and each would pay a page fault
// per page it touches (several thousand at the higher levels) and the unmapping after. Released
// blocks are kept instead, their touched pages zeroed, and handed to the next run asking for the
// same size: it starts from the same zero-filled block a fresh mapping gives. The touched pages
// are the resident ones, which holds only while no page can be swapped out: with swap in use,
// blocks are unmapped as usual.
struct Kept {
    void* block;
    size_t bytes;
};

struct BlockCache {
    std::mutex mutex;
    std::vector<Kept> kept;
    std::vector<unsigned char> resident;
    size_t keptBytes = 0;
    bool usable = noSwap();

    static bool noSwap() {
        FILE* f = std::fopen("/proc/swaps", "r");
        if (!f) return false;
        int lines = 0;
        for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
        std::fclose(f);
        return lines <= 1;  // the title line only
    }
};

BlockCache& cache() {
    static BlockCache* c = new BlockCache();  // never destroyed: blocks may be released at exit
    return *c;
}
// Made before main, so that its look at /proc/swaps comes before anything the program watches.
BlockCache& madeAtStart = cache();

constexpr size_t kMostKept = size_t{8} << 30;  // address space, not memory: only touched pages count

// Zeroes the resident pages of the block; resident holds one byte per page (reused). Zeroed pages
// stay resident, so they would be zeroed again after every later run: once more than kMostZeroed
// bytes are resident, the block's pages are given back instead, and the next runs fault in only
// the pages they touch.
constexpr size_t kMostZeroed = size_t{1} << 20;

bool zeroTouched(void* p, size_t bytes, std::vector<unsigned char>& resident) {
    char* body = bodyOf(p);
    const size_t pages = pagesFor(bytes) / kPage;
    resident.assign((pages + 7) & ~size_t{7}, 0);
    if (mincore(body, pages * kPage, resident.data()) != 0) return false;
    size_t touched = 0;
    for (size_t i = 0; i < pages; ++i) touched += resident[i] & 1;
    if (touched * kPage > kMostZeroed) return madvise(body, pages * kPage, MADV_DONTNEED) == 0;
    // Most pages of a short run's tables were never touched: skip eight at a time.
    for (size_t i = 0; i < pages && touched > 0; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, &resident[i], 8);
        if ((eight & 0x0101010101010101u) == 0) continue;
        for (size_t k = i; k < i + 8 && k < pages; ++k) {
            if (!(resident[k] & 1)) continue;
            std::memset(body + k * kPage, 0, kPage);
            --touched;
        }
    }
    return true;
}

void* mapBlock(size_t bytes) {
    BlockCache& c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        for (size_t i = 0; i < c.kept.size(); ++i) {
            if (c.kept[i].bytes != bytes) continue;
            void* p = c.kept[i].block;
            c.kept[i] = c.kept.back();
            c.kept.pop_back();
            c.keptBytes -= bytes;
            return p;
        }
    }
    return mapFresh(bytes);
}

void unmapBlock(void* p, size_t bytes) {
    BlockCache& c = cache();
    if (c.usable) {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.keptBytes + bytes <= kMostKept && zeroTouched(p, bytes, c.resident)) {
            c.kept.push_back({p, bytes});
            c.keptBytes += bytes;
            return;
        }
    }
    unmapFresh(p, bytes);
}
#else
void* mapBlock(size_t bytes) { return mapFresh(bytes); }
void unmapBlock(void* p, size_t bytes) { unmapFresh(p, bytes); }
#endif
#else
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kMapThreshold = size_t{1} << 20;

// The models touch large tables at random: with 4 KiB pages nearly every lookup would also miss
// the TLB, so the block starts on a huge-page boundary and asks for huge pages.
void* mapBlock(size_t bytes) {
    // Over-map by one huge page so that the block can start on a huge-page boundary.
    const size_t mapped = bytes + kHugePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t start = (b + kHugePage - 1) & ~(kHugePage - 1);
    if (start > b) munmap(base, start - b);
    const uintptr_t end = b + mapped, tail = start + pagesFor(bytes);
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    madvise(reinterpret_cast<void*>(start), tail - start, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void unmapBlock(void* p, size_t bytes) { munmap(p, pagesFor(bytes)); }
#endif

#ifndef LURVIK_ASAN
// Writes a zero into every page of [begin, end): the block is zero already, and the write makes
// the system back the page (a huge page at once where it gives one).
void fillPages(char* begin, char* end) {
    for (volatile char* p = begin; p < end; p += kPage) *p = 0;
}

// Fills the block's pages on `threads` threads (at most kMostFillThreads): the calling thread
// takes the first share, and the shares of helpers that cannot be started.
void fillBlock(char* block, size_t bytes, int32_t threads) {
    constexpr int32_t kMostFillThreads = 16;
    constexpr size_t kShareUnit = size_t{2} << 20;  // shares of whole huge pages
    const size_t units = (bytes + kShareUnit - 1) / kShareUnit;
    size_t n = static_cast<size_t>(threads < kMostFillThreads ? threads : kMostFillThreads);
    if (n > units) n = units;
    auto share = [block, bytes, units, n](size_t k) {
        char* begin = block + k * units / n * kShareUnit;
        char* end = block + (k + 1) * units / n * kShareUnit;
        if (end > block + bytes) end = block + bytes;
        fillPages(begin, end);
    };
    std::thread helpers[kMostFillThreads];
    bool started[kMostFillThreads] = {};
    for (size_t k = 1; k < n; ++k) {
        try {
            helpers[k] = std::thread(share, k);
            started[k] = true;
        } catch (...) {
        }
    }
    share(0);
    for (size_t k = 1; k < n; ++k) {
        if (started[k])
            helpers[k].join();
        else
            share(k);
    }
}
#endif
}  // namespace

void* allocateBlock(size_t bytes, int32_t fillThreads) {
    if (bytes < kMapThreshold) return std::calloc(bytes, 1);
    void* block = mapBlock(bytes);
#ifndef LURVIK_ASAN
    // Below 8 MiB, starting and joining the threads costs about what the pages' first touches
    // would (a level-1 extraction, whose largest tables have 6 MiB, took 1.03 of the time with
    // them filled); from there up lie nearly all of the higher levels' tables.
    constexpr size_t kLeastFilled = size_t{8} << 20;
    if (block && fillThreads > 1 && bytes >= kLeastFilled) fillBlock(static_cast<char*>(block), bytes, fillThreads);
#else
    (void)fillThreads;  // the sanitizer build backs pages as they are touched
#endif
    return block;
}

void releaseBlock(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kMapThreshold) {
        std::free(p);
        return;
    }
    unmapBlock(p, bytes);
}
#else
void* allocateBlock(size_t bytes, int32_t) { return std::calloc(bytes, 1); }
void releaseBlock(void* p, size_t) { std::free(p); }
#endif
