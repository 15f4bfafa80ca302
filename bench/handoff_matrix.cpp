// handoff_matrix: the round trip of one cache line between every pair of processors the process may
// use, in nanoseconds (the matrix is symmetric: each pair is measured once).
//
// The model threads of a compression hand their work to each other through shared lines, so the
// speed that threads give depends on these figures: processors that share a cache answer within
// about 100 ns, others take several times that. A virtual machine's processors may move between
// the host's caches while it runs: the figures hold for the moment they were taken.
//   handoff_matrix [ROUNDS]   (default 3000 rounds a pair)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/processor_placement.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (rounds < 1 || rounds > 30000) {
        std::fprintf(stderr, "usage: handoff_matrix [ROUNDS]   (1 to 30000)\n");
        return 2;
    }
    const std::vector<int32_t> cpus = affinityProcessors();
    const auto trips =
        handoffMatrix(cpus, rounds, std::chrono::steady_clock::now() + std::chrono::minutes(2));
    if (trips.empty()) {
        std::fprintf(stderr, "handoff_matrix: the processors could not all be had within two minutes\n");
        return 1;
    }
    std::printf("     ");
    for (int32_t b : cpus) std::printf("%6d", b);
    std::printf("\n");
    for (size_t a = 0; a < cpus.size(); ++a) {
        std::printf("%4d ", cpus[a]);
        for (size_t b = 0; b < cpus.size(); ++b) {
            if (a == b)
                std::printf("     -");
            else
                std::printf("%6.0f", trips[a][b]);
        }
        std::printf("\n");
    }
    return 0;
}
