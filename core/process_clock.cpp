// The clocks that a run's time figure is read from.
#include <chrono>
#include <ctime>

#include "core/memory_stats.h"

int64_t processClockMs() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

int64_t elapsedClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
