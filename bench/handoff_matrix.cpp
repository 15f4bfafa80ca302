// handoff_matrix: the round trip of one cache line between every pair of processors the process may
// use, in nanoseconds (row: the processor that starts each round, column: the one that answers).
//
// The model threads of a compression hand their work to each other through shared lines, so the
// speed that threads give depends on these figures: processors that share a cache answer within
// about 100 ns, others take several times that. A virtual machine's processors may move between
// the host's caches while it runs: the figures hold for the moment they were taken.
//   handoff_matrix [ROUNDS]   (default 3000 rounds a pair)
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

alignas(64) std::atomic<int> line{0};

// Rounds of: a writes an odd value, b answers with the next even one. Timed from when b is on its
// processor, so that starting and moving the thread are not counted.
double roundTripNs(int a, int b, int rounds) {
    line.store(0);
    std::atomic<bool> ready{false};
    std::thread answer([&] {
        pinTo(b);
        ready.store(true);
        for (int i = 0; i < rounds; ++i) {
            while (line.load(std::memory_order_acquire) != 2 * i + 1) {
            }
            line.store(2 * i + 2, std::memory_order_release);
        }
    });
    pinTo(a);
    while (!ready.load()) {
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        line.store(2 * i + 1, std::memory_order_release);
        while (line.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
    const auto end = std::chrono::steady_clock::now();
    answer.join();
    return std::chrono::duration<double, std::nano>(end - start).count() / rounds;
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: handoff_matrix [ROUNDS]\n");
        return 2;
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    std::printf("     ");
    for (int b : cpus) std::printf("%6d", b);
    std::printf("\n");
    for (int a : cpus) {
        std::printf("%4d ", a);
        for (int b : cpus) {
            if (a == b)
                std::printf("     -");
            else
                std::printf("%6.0f", roundTripNs(a, b, rounds));
        }
        std::printf("\n");
    }
    return 0;
}
