// The default thread count: the level and the processors free when the run starts.
#include "frontend/thread_choice.h"

#include <sched.h>

#include <cstdio>

int freeProcessors() {
    int usable = 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) usable = CPU_COUNT(&set);
    // The fourth field of /proc/loadavg counts the tasks running now, this one among them.
    int running = 1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double load1 = 0, load5 = 0, load15 = 0;
        int now = 0, all = 0;
        if (std::fscanf(f, "%lf %lf %lf %d/%d", &load1, &load5, &load15, &now, &all) == 5 && now > 0) running = now;
        std::fclose(f);
    }
    const int others = running - 1;
    return usable > others ? usable - others : 0;
}

int defaultThreads(int level) {
    if (level < 4) return 1;
    const int free = freeProcessors();
    if (free < 4) return 1;
    return free < 5 ? free : 5;
}
