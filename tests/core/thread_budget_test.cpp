// Threads from how busy the other programs keep the machine.
#include "core/thread_budget.h"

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

}  // namespace
}  // namespace vocarra
