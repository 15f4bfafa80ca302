// The process clock that a run's time figure is read from.
#include <ctime>

#include "core/memory_stats.h"

int64_t processClockMs() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }
