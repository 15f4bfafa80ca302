// Processor placement: round trips of a cache line between pinned threads, and the search for a
// group of processors that answer each other quickly.
#include "core/processor_placement.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/platform.h"

namespace {
// From processor a, the others linked to it, by their round trip to it, each taken when it is
// linked to all taken before (a processor being moved by the host may be close to some of them
// only). The group starts with a.
template <class Linked>
std::vector<size_t> groupFrom(const std::vector<std::vector<double>>& trips, size_t a, Linked linked) {
    std::vector<size_t> order;
    for (size_t b = 0; b < trips.size(); ++b)
        if (b != a && linked(a, b)) order.push_back(b);
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return trips[a][x] < trips[a][y]; });
    std::vector<size_t> taken{a};
    for (size_t b : order)
        if (std::all_of(taken.begin(), taken.end(), [&](size_t t) { return linked(t, b); }))
            taken.push_back(b);
    return taken;
}
}  // namespace

#ifdef __linux__
#include <sched.h>

namespace {
bool pinCallingThread(int32_t processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

struct alignas(64) SharedLine {
    std::atomic<uint32_t> value{0};
};

// Rounds before the timed ones: the first trips also wait for the partner to arrive.
constexpr int32_t kWarmRounds = 16;
constexpr int32_t kMostRounds = 30000;

// The partner of player p in turn r of a round robin of m players (m even): every two players meet
// in exactly one of the m - 1 turns. Player m - 1 meets r; every other pair adds up to 2 r mod m - 1.
int32_t partnerOf(int32_t p, int32_t r, int32_t m) {
    if (p == m - 1) return r;
    if (p == r) return m - 1;
    return ((2 * r - p) % (m - 1) + (m - 1)) % (m - 1);
}
}  // namespace

std::vector<int32_t> affinityProcessors() {
    std::vector<int32_t> list;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return list;
    for (int32_t c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) list.push_back(c);
    return list;
}

std::vector<std::vector<double>> handoffMatrix(const std::vector<int32_t>& processors, int32_t rounds,
                                               std::chrono::steady_clock::time_point deadline) {
    const int32_t n = static_cast<int32_t>(processors.size());
    std::vector<std::vector<double>> matrix;
    // A turn's values count up to 2 (kWarmRounds + rounds) below its number, in the low 16 bits.
    if (n < 2 || rounds < 1 || rounds > kMostRounds) return matrix;
    const int32_t m = n + (n & 1);  // an odd count plays with a dummy, whose partner waits a turn
    const int32_t total = kWarmRounds + rounds;
    std::vector<SharedLine> lines(static_cast<size_t>(n));  // lines[k]: the pairs that k starts
    std::vector<double> trips(static_cast<size_t>(n) * n, 0.0);
    std::atomic<bool> stop{false};
    // Every wait gives up once another has, or once the deadline passes (looked at every 256 spins).
    const auto waitFor = [&](const SharedLine& line, uint32_t value) {
        for (uint32_t i = 1; line.value.load(std::memory_order_acquire) != value; ++i) {
            LURVIK_PAUSE();
            if ((i & 255) == 0 &&
                (stop.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() > deadline)) {
                stop.store(true, std::memory_order_relaxed);
                return false;
            }
        }
        return true;
    };
    // In turn r the lower of a pair writes odd values to its line and the other answers with the
    // next even one; the turn is in the high bits, so a line needs no reset between turns.
    const auto play = [&](int32_t k) {
        if (!pinCallingThread(processors[static_cast<size_t>(k)])) {
            stop.store(true, std::memory_order_relaxed);
            return;
        }
        for (int32_t r = 0; r < m - 1; ++r) {
            const int32_t q = partnerOf(k, r, m);
            if (q >= n) continue;
            const uint32_t turn = static_cast<uint32_t>(r) << 16;
            SharedLine& line = lines[static_cast<size_t>(k < q ? k : q)];
            if (k < q) {
                auto start = std::chrono::steady_clock::now();
                for (int32_t i = 0; i < total; ++i) {
                    if (i == kWarmRounds) start = std::chrono::steady_clock::now();
                    line.value.store(turn | static_cast<uint32_t>(2 * i + 1), std::memory_order_release);
                    if (!waitFor(line, turn | static_cast<uint32_t>(2 * i + 2))) return;
                }
                const double ns =
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                        .count();
                trips[static_cast<size_t>(k) * n + q] = trips[static_cast<size_t>(q) * n + k] = ns / rounds;
            } else {
                for (int32_t i = 0; i < total; ++i) {
                    if (!waitFor(line, turn | static_cast<uint32_t>(2 * i + 1))) return;
                    line.value.store(turn | static_cast<uint32_t>(2 * i + 2), std::memory_order_release);
                }
            }
        }
    };
    std::vector<std::thread> players;
    try {
        for (int32_t k = 0; k < n; ++k) players.emplace_back(play, k);
    } catch (const std::system_error&) {
        stop.store(true, std::memory_order_relaxed);
    }
    for (std::thread& t : players) t.join();
    if (stop.load(std::memory_order_relaxed)) return matrix;
    matrix.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = 0; b < n; ++b)
            matrix[static_cast<size_t>(a)][static_cast<size_t>(b)] = trips[static_cast<size_t>(a) * n + b];
    return matrix;
}

namespace {
// The matrix the searches read: a few dozen rounds a pair, enough to tell close processors from
// far ones, within the budget.
std::vector<std::vector<double>> searchMatrix(const std::vector<int32_t>& processors,
                                              std::chrono::microseconds budget) {
    constexpr int32_t kRounds = 48;
    return handoffMatrix(processors, kRounds, std::chrono::steady_clock::now() + budget);
}
}  // namespace

std::vector<int32_t> closeProcessors(int32_t want, std::chrono::microseconds budget) {
    std::vector<int32_t> group;
    const std::vector<int32_t> all = affinityProcessors();
    const size_t n = all.size();
    if (want < 2 || n < static_cast<size_t>(want) || n < 3) return group;
    const std::vector<std::vector<double>> trips = searchMatrix(all, budget);
    if (trips.empty()) return group;
    // Each processor's typical round trip: the median of its row.
    std::vector<double> typical(n);
    for (size_t a = 0; a < n; ++a) {
        std::vector<double> row;
        for (size_t b = 0; b < n; ++b)
            if (b != a) row.push_back(trips[a][b]);
        std::nth_element(row.begin(), row.begin() + row.size() / 2, row.end());
        typical[a] = row[row.size() / 2];
    }
    const auto close = [&](size_t a, size_t b) {
        return trips[a][b] < typical[a] / 2 && trips[a][b] < typical[b] / 2;
    };
    // The largest group of close processors there is.
    for (size_t a = 0; a < n; ++a) {
        const std::vector<size_t> taken = groupFrom(trips, a, close);
        if (taken.size() < static_cast<size_t>(want) || taken.size() <= group.size()) continue;
        group.clear();
        for (size_t t : taken) group.push_back(all[t]);
    }
    std::sort(group.begin(), group.end());
    return group;
}

std::vector<int32_t> quickProcessors(int32_t want, double mostNs, std::chrono::microseconds budget) {
    std::vector<int32_t> group;
    const std::vector<int32_t> all = affinityProcessors();
    if (want < 2 || all.size() < static_cast<size_t>(want)) return group;
    const std::vector<std::vector<double>> trips = searchMatrix(all, budget);
    if (trips.empty()) return group;
    for (size_t i : quickGroup(trips, want, mostNs)) group.push_back(all[i]);
    return group;
}

bool keepOnProcessors(const std::vector<int32_t>& processors) {
    if (processors.empty()) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int32_t p : processors) {
        if (p < 0 || p >= CPU_SETSIZE) return false;
        CPU_SET(p, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
#else
std::vector<int32_t> affinityProcessors() { return {}; }
std::vector<std::vector<double>> handoffMatrix(const std::vector<int32_t>&, int32_t,
                                               std::chrono::steady_clock::time_point) {
    return {};
}
std::vector<int32_t> closeProcessors(int32_t, std::chrono::microseconds) { return {}; }
std::vector<int32_t> quickProcessors(int32_t, double, std::chrono::microseconds) { return {}; }
bool keepOnProcessors(const std::vector<int32_t>&) { return false; }
#endif

std::vector<size_t> quickGroup(const std::vector<std::vector<double>>& trips, int32_t want, double mostNs) {
    const size_t n = trips.size();
    if (want < 2 || n < static_cast<size_t>(want)) return {};
    const auto quick = [&](size_t a, size_t b) { return trips[a][b] < mostNs && trips[b][a] < mostNs; };
    // The first processor's group that is large enough, cut to the quickest to it.
    for (size_t a = 0; a < n; ++a) {
        std::vector<size_t> taken = groupFrom(trips, a, quick);
        if (taken.size() < static_cast<size_t>(want)) continue;
        taken.resize(static_cast<size_t>(want));
        std::sort(taken.begin(), taken.end());
        return taken;
    }
    return {};
}
