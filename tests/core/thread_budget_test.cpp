// Threads from how busy the other programs keep the machine.
#include "core/thread_budget.h"

#include "core/platform/proc_stat.h"

#include <gtest/gtest.h>

#include <vector>

namespace vocarra {
namespace {

TEST(ThreadBudget, FreeProcessorsLeaveOutThisProcessesOwnWork) {
    struct Case {
        const char* name;
        CpuTimes after;  // counters after {total 100, busy 20, self 5}
        double free;
    };
    const CpuTimes before{100, 20, 5};
    const std::vector<Case> cases = {
        {"idle", {110, 20, 5}, 2.0},
        {"others kept both busy", {110, 30, 5}, 0.0},
        {"others kept one busy", {110, 25, 5}, 1.0},
        {"all busy with our own work", {110, 30, 15}, 2.0},
        {"half ours, half others", {110, 30, 10}, 1.0},
        {"no time passed", {100, 20, 5}, 2.0},
        {"counters went back", {90, 10, 5}, 2.0},
        {"more busy than time (rounding of the counters)", {110, 35, 5}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(free_processors(before, c.after, 2), c.free) << c.name;
    }
}

TEST(ThreadBudget, ThreadsForTheFreeProcessors) {
    struct Case {
        double free;
        int wanted;
        int threads;
    };
    const std::vector<Case> cases = {
        {2.0, 2, 2}, {1.8, 2, 2}, {1.7, 2, 1}, {1.0, 2, 1}, {0.0, 2, 1},
        {8.0, 4, 4}, {3.0, 8, 3}, {2.0, 0, 1}, {0.0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threads_for(c.free, c.wanted), c.threads) << c.free << " free, " << c.wanted;
    }
}

// A process pinned to some processors (taskset, a container) is slowed only by the work
// on those: the others' lines must not count.
TEST(ThreadBudget, OnlyTheProcessorsThisProcessMayUseAreRead) {
    const char* stat =
        "cpu  400 0 100 1500 0 0 0 0 0 0\n"
        "cpu0 100 0 0 100 0 0 0 0 0 0\n"
        "cpu1 50 0 50 100 0 0 0 0 0 0\n"
        "cpu2 250 0 50 0 0 0 0 0 0 0\n"
        "cpu3 0 0 0 300 0 0 0 0 0 0\n"
        "intr 12345 1 2 3\n"
        "ctxt 999\n"
        "cpu10 7 1 1 1 1 1 1 1\n";
    struct Case {
        const char* name;
        std::vector<int> processors;
        std::optional<ProcStatTicks> ticks;
    };
    const std::vector<Case> cases = {
        {"one", {0}, ProcStatTicks{200, 100}},
        {"two", {0, 1}, ProcStatTicks{400, 200}},
        {"a busy one and an idle one", {2, 3}, ProcStatTicks{600, 300}},
        {"all eight fields counted, cpu10 not cpu1", {10}, ProcStatTicks{14, 12}},
        {"a processor without a line", {0, 7}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ProcStatTicks> got = processor_ticks(stat, c.processors);
        ASSERT_EQ(got.has_value(), c.ticks.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->total, c.ticks->total) << c.name;
            EXPECT_EQ(got->busy, c.ticks->busy) << c.name;
        }
    }
    EXPECT_FALSE(processor_ticks("cpu0 1 x 3 4\n", {0})) << "a damaged line";
    EXPECT_FALSE(processor_ticks("cpu0 1 2\n", {0})) << "too few fields";
}

}  // namespace
}  // namespace vocarra
