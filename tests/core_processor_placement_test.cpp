// The round trips between processors and the search for a close group: what they return on any
// machine (the figures themselves depend on it), and that the search leaves the caller's
// affinity as it was.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "core/processor_placement.h"
#include "core/processors.h"

namespace {
std::chrono::steady_clock::time_point in(std::chrono::milliseconds ms) {
    return std::chrono::steady_clock::now() + ms;
}

// Restores the calling thread's affinity mask when the test ends, whatever it set.
class KeptAffinity {
   public:
    KeptAffinity() { sched_getaffinity(0, sizeof saved_, &saved_); }
    ~KeptAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }

   private:
    cpu_set_t saved_;
};
}  // namespace

TEST(ProcessorPlacement, MatrixIsSymmetricWithEveryTripMeasured) {
    KeptAffinity kept;
    const std::vector<int32_t> all = affinityProcessors();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_TRUE(handoffMatrix({all[0]}, 8, in(std::chrono::milliseconds(100))).empty());  // no pair
    if (all.size() < 2) GTEST_SKIP() << "one processor";
    const auto m = handoffMatrix(all, 8, in(std::chrono::seconds(5)));
    ASSERT_EQ(m.size(), all.size());
    for (size_t a = 0; a < m.size(); ++a) {
        ASSERT_EQ(m[a].size(), all.size());
        EXPECT_EQ(m[a][a], 0.0);
        for (size_t b = 0; b < m.size(); ++b) {
            if (b == a) continue;
            EXPECT_GT(m[a][b], 0.0) << a << " " << b;
            EXPECT_EQ(m[a][b], m[b][a]);
        }
    }
    // A processor outside the mask cannot be had.
    EXPECT_TRUE(handoffMatrix({all[0], CPU_SETSIZE + 1}, 8, in(std::chrono::seconds(1))).empty());
}

TEST(ProcessorPlacement, CloseGroupLiesInTheMaskAndLeavesItAsItWas) {
    KeptAffinity kept;
    const std::vector<int32_t> all = affinityProcessors();
    EXPECT_TRUE(
        closeProcessors(static_cast<int32_t>(all.size()) + 1, std::chrono::milliseconds(100)).empty());
    EXPECT_TRUE(closeProcessors(1, std::chrono::milliseconds(100)).empty());
    const std::vector<int32_t> group = closeProcessors(2, std::chrono::milliseconds(200));
    EXPECT_EQ(affinityProcessors(), all);
    if (group.empty()) return;  // all processors alike, or no pair close enough
    EXPECT_GE(group.size(), 2u);
    EXPECT_LT(group.size(), all.size());  // close only against others that are not
    for (int32_t p : group) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), p)) << p;
    ASSERT_TRUE(keepOnProcessors(group));
    EXPECT_EQ(affinityProcessors(), group);
    EXPECT_FALSE(keepOnProcessors({}));
}

TEST(ProcessorPlacement, QuickGroupTakesOnlyProcessorsQuickWithEveryOther) {
    // Processors 0, 2 and 3 answer each other in 50 ns, 1 only 0 and 3 (a processor being moved);
    // 4 is far from all.
    const std::vector<std::vector<double>> trips = {
        {0, 60, 50, 55, 400}, {60, 0, 400, 70, 400}, {50, 400, 0, 45, 400},
        {55, 70, 45, 0, 400}, {400, 400, 400, 400, 0}};
    const struct {
        int32_t want;
        double mostNs;
        std::vector<size_t> group;
    } cases[] = {
        {2, 150, {0, 2}},      // the first processor and the one quickest to it
        {3, 150, {0, 2, 3}},   // 1 is quick with 0 and 3 but not with 2
        {4, 150, {}},          // no four are quick with each other
        {3, 50, {}},           // under the bound, not at it
        {5, 1000, {0, 1, 2, 3, 4}},
        {1, 150, {}},          // a group is two or more
        {6, 1000, {}},         // more than there are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.want) + " under " + std::to_string(c.mostNs));
        EXPECT_EQ(quickGroup(trips, c.want, c.mostNs), c.group);
    }
    EXPECT_TRUE(quickProcessors(static_cast<int32_t>(affinityProcessors().size()) + 1, 1000,
                                std::chrono::milliseconds(100))
                    .empty());
}

// The processor's own hypervisor bit, as Linux reports it among the first processor's flags.
TEST(Processors, TheHypervisorBitIsTheOneLinuxReports) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.compare(0, 5, "flags") != 0) {
    }
    if (line.compare(0, 5, "flags") != 0) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    std::istringstream words(line.substr(line.find(':') + 1));
    bool listed = false;
    for (std::string w; words >> w;) listed |= w == "hypervisor";
    EXPECT_EQ(runsUnderHypervisor(), listed);
}
