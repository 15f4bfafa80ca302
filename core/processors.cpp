// The affinity mask's count of processors.
#include "core/processors.h"

#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

int32_t usableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() gives 0 when the count is unknown; callers are still promised at
    // least one processor.
    return n > 0 ? static_cast<int32_t>(n) : 1;
}
