// Threads from how busy the other programs keep the machine.
#include "core/thread_budget.h"

#include "core/platform/proc_stat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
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
        {"one count a processor over ours is no one's", {110, 17, 5, 1}, 2.0},
        {"others beyond the counts' reach", {110, 27, 5, 1}, 1.0},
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
        {2.0, 2, 2}, {1.7, 2, 2}, {1.5, 2, 2}, {1.4, 2, 1}, {1.0, 2, 1},
        {0.0, 2, 1}, {8.0, 4, 4}, {3.0, 8, 3}, {2.0, 0, 1}, {0.0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threads_for(c.free, c.wanted), c.threads) << c.free << " free, " << c.wanted;
    }
}

// Two processors whose counters count in ticks of 10 ms, as /proc/stat's do: at each
// tick the processor's whole tick goes to whoever runs on it then. This process's own
// time is counted finely, as getrusage counts it. Each processor runs this process, then
// other programs, then nothing, in turn every 7 ms, at its own phase.
class TickingMachine {
  public:
    // Processors' worth each kept busy, shared evenly by the two processors.
    TickingMachine(double ours, double others) : ours_(ours / 2), others_(others / 2) {}

    ThreadBudget::Counters counters() {
        ThreadBudget::Counters c;
        c.read = [this] { return times(); };
        c.now = [this] { return ThreadBudget::TimePoint(std::chrono::microseconds(t_us_)); };
        c.sleep = [this](std::chrono::milliseconds d) { advance(d); };
        return c;
    }
    void advance(std::chrono::microseconds d) { t_us_ += d.count(); }

  private:
    static constexpr std::int64_t TICK_US = 10'000;
    static constexpr std::int64_t TURN_US = 7'000;

    CpuTimes times() const {
        CpuTimes c;
        c.step = static_cast<double>(TICK_US) / 1e6;
        for (const std::int64_t phase : {3'700, 5'300}) {
            const std::int64_t ticks = (t_us_ + phase) / TICK_US;
            c.total += static_cast<double>(ticks) * c.step;
            for (std::int64_t k = (START_US + phase) / TICK_US + 1; k <= ticks; ++k) {
                const double in_turn =
                    static_cast<double>((k * TICK_US - phase) % TURN_US) / TURN_US;
                c.busy += in_turn < ours_ + others_ ? c.step : 0;
            }
        }
        c.self = 2 * ours_ * static_cast<double>(t_us_ - START_US) / 1e6;
        return c;
    }

    static constexpr std::int64_t START_US = 1'000'000'000;
    double ours_, others_;  // shares of each processor
    std::int64_t t_us_ = START_US;
};

// A budget asked every 20 ms (as best mode asks after the stop whether to give up on the
// model) must read the machine, not the counters' steps.
TEST(ThreadBudget, FrequentLooksReadTheMachineNotTheCountersSteps) {
    struct Case {
        const char* name;
        double ours, others;
        bool crowded;
        int threads;
    };
    const std::vector<Case> cases = {
        {"quiet, both processors ours", 2.0, 0.0, false, 2},
        {"quiet, one processor ours", 1.0, 0.0, false, 2},
        {"quiet, ours on and off", 1.3, 0.0, false, 2},
        {"a third of a processor taken by another program", 1.67, 0.33, false, 2},
        {"one busy program", 1.0, 1.0, true, 1},
        {"two busy programs", 0.5, 2.0, true, 1},
    };
    for (const auto& c : cases) {
        TickingMachine machine(c.ours, c.others);
        ThreadBudget budget(2, machine.counters());
        int crowded = 0, looks = 0, off = 0;
        for (int i = 0; i < 150; ++i) {
            machine.advance(std::chrono::milliseconds(20));
            if (i < 25) {
                budget.crowded();  // the first window fills
                continue;
            }
            ++looks;
            crowded += budget.crowded() ? 1 : 0;
            off += budget.choose(2) != c.threads ? 1 : 0;
        }
        EXPECT_EQ(crowded, c.crowded ? looks : 0) << c.name;
        EXPECT_EQ(off, 0) << c.name << ": threads other than " << c.threads;
    }
}

TEST(ThreadBudget, TheFirstLookWatchesTheMachineLaterOnesDoNot) {
    TickingMachine machine(0.0, 0.0);
    std::vector<std::chrono::milliseconds> slept;
    ThreadBudget::Counters counters = machine.counters();
    counters.sleep = [&](std::chrono::milliseconds d) {
        slept.push_back(d);
        machine.advance(d);
    };
    ThreadBudget budget(2, counters);
    EXPECT_EQ(budget.choose(2), 2);
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_EQ(slept[0], ThreadBudget::SAMPLE);
    machine.advance(std::chrono::seconds(4));  // a dictation's length later: still recent
    EXPECT_EQ(budget.choose(2), 2);
    EXPECT_EQ(slept.size(), 1u) << "a look within STALE of the last sampled again";
    machine.advance(ThreadBudget::STALE + std::chrono::seconds(1));
    EXPECT_EQ(budget.choose(2), 2);
    EXPECT_EQ(slept.size(), 2u) << "a look after a long idle compared with a stale reading";
    // A reading noted when a recording starts serves the look at its stop.
    machine.advance(ThreadBudget::STALE + std::chrono::seconds(1));
    budget.note();
    machine.advance(std::chrono::seconds(5));
    EXPECT_EQ(budget.choose(2), 2);
    EXPECT_EQ(slept.size(), 2u) << "the noted reading was not used";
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
