// runInChildProcess: a fork per call, with the child's libFuzzer coverage counters handed back
// through shared memory. Built without coverage instrumentation, so that the counters' section
// bounds it names are the linker's (an instrumented file would shadow them).
#include "fuzz_support.h"

extern "C" {
__attribute__((weak)) extern uint8_t __start___sancov_cntrs[];
__attribute__((weak)) extern uint8_t __stop___sancov_cntrs[];
}

namespace fuzzing {

int runInChildProcess(int (*body)(void*), void* context, unsigned timeoutSeconds) {
    static uint8_t* shared = nullptr;
    static size_t counters = 0;
    uint8_t* const start = __start___sancov_cntrs;
    uint8_t* const stop = __stop___sancov_cntrs;
    if (start != nullptr && stop > start && !shared) {
        counters = static_cast<size_t>(stop - start);
        void* p = mmap(nullptr, counters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) shared = static_cast<uint8_t*>(p);
    }
    if (shared) std::memset(shared, 0, counters);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        alarm(timeoutSeconds);
        const int status = body(context);
        std::fflush(stdout);
        if (shared) std::memcpy(shared, start, counters);
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (shared) {
        for (size_t i = 0; i < counters; ++i)
            if (shared[i] > start[i]) start[i] = shared[i];
    }
    return status;
}

}  // namespace fuzzing
