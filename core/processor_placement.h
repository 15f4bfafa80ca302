// Processor placement: how long a cache line takes to go between two processors and back, and a
// search for processors that answer each other quickly.
//
// Threads that hand work to each other once a bit pay a line's round trip each time: processors
// that share a cache answer within about 100 ns, others take several times that. Where the system
// does not say which processors share a cache (a virtual machine whose processors move between the
// host's caches while it runs), only a measurement tells, and only for the moment it was taken.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

// The processors of the calling thread's affinity mask, in order (empty where it cannot be read).
std::vector<int32_t> affinityProcessors();

// The mean round trip, in ns, of one cache line between every two of the processors given:
// [i][j] for processors[i] and processors[j] (the diagonal 0), over `rounds` rounds a pair (1 to 30000). One
// thread is pinned to each processor, and they meet in turns of disjoint pairs, so that every
// processor is awake and busy while it is measured. Empty when a thread or a processor cannot be
// had, or when the deadline passes first.
std::vector<std::vector<double>> handoffMatrix(const std::vector<int32_t>& processors, int32_t rounds,
                                               std::chrono::steady_clock::time_point deadline);

// Processors of the affinity mask, at least `want` of them, of which each answers the first in
// under half the round trip typical of the first (the median of its row of the matrix): a group
// that shares a cache, the largest there is. Empty when no such group shows within the budget, or
// when all answer alike (no choice to make).
std::vector<int32_t> closeProcessors(int32_t want, std::chrono::microseconds budget);

// Exactly `want` of the processors indexed by the matrix (a handoffMatrix) of which every two
// answer each other in under mostNs: their indices, or empty when there are no such.
std::vector<size_t> quickGroup(const std::vector<std::vector<double>>& trips, int32_t want, double mostNs);
// Exactly `want` processors of the affinity mask of which every two answer each other in under
// mostNs, measured now; empty when there are none, or when the measurement does not end within
// the budget.
std::vector<int32_t> quickProcessors(int32_t want, double mostNs, std::chrono::microseconds budget);

// Keeps the calling thread, and the threads it starts from now on, on these processors. False
// when the system refuses (nothing changed then).
bool keepOnProcessors(const std::vector<int32_t>& processors);
