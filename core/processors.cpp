// The affinity mask's count of processors, and the processor's hypervisor bit.
#include "core/processors.h"

#include <thread>
#ifdef __linux__
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Neither query keeps state; each asks the system or processor and falls back to a fixed answer
// when that fails.
int32_t usableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    // Pid 0 means the calling thread; the call fails if the kernel's mask is larger than
    // cpu_set_t, and the count below serves instead.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

bool runsUnderHypervisor() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when leaf 1 is unsupported, so ecx is read only once filled.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return ((ecx >> 31) & 1u) != 0;
#endif
    return false;
}
