// MemoryStats: the count of the bytes that one run's counted containers (Array, String, Buf) hold.
//
// allocated is the sum over the live blocks of n * sizeof(T) + ALIGN; peak is its maximum, the
// figure a run reports. Both are 64-bit: the tables of the highest levels exceed 2 GiB together.
// Each run (and the program around it) owns its own; nothing is shared between runs. CountedBytes
// counts storage by the layout it stands in for.
//
// The counts are atomic: a run on several threads makes tables on its model threads while the
// calling thread makes its own buffers, both in the run's count.
#pragma once
#include <atomic>
#include <cstdint>

struct MemoryStats {
    std::atomic<int64_t> allocated{0};
    std::atomic<int64_t> peak{0};
    // How many threads fill the pages of a large block as it is made (1: none are filled ahead; the
    // pages are backed as the run first touches them). Set by the run before it makes its tables.
    int32_t fillThreads = 1;

    void note(int64_t delta) {
        const int64_t now = allocated.fetch_add(delta, std::memory_order_relaxed) + delta;
        int64_t seen = peak.load(std::memory_order_relaxed);
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
};

// Milliseconds of processor time used by the process so far.
int64_t processClockMs();
// Milliseconds of a clock that runs at the pace of the wall clock (from an arbitrary start).
int64_t elapsedClockMs();

// Counts a number of bytes of its own for as long as it lives: for storage kept in one block that
// stands in for counted containers of another layout, so that the run's figure stays theirs.
class CountedBytes {
public:
    CountedBytes(MemoryStats* stats, int64_t bytes) : stats_(stats), bytes_(bytes) {
        if (stats_) stats_->note(bytes_);
    }
    ~CountedBytes() {
        if (stats_) stats_->note(-bytes_);
    }
    CountedBytes(const CountedBytes&) = delete;
    CountedBytes& operator=(const CountedBytes&) = delete;

private:
    MemoryStats* stats_;
    int64_t bytes_;
};
