// How many drafts a pass checks: measured on the machine's pass times and the drafts kept.
#include "text/cleaner/draft_length.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace vocarra {
namespace {

// Milliseconds of a pass over 1 + k tokens, k = 0..3, on two processors.
using PassTimes = std::array<double, 4>;
// Bound by its arithmetic: this development machine (bench_lookup, 2 threads).
constexpr PassTimes ARITHMETIC_BOUND = {125.0, 193.7, 267.0, 317.9};
// Bound by its memory: the weights read once whatever the tokens; four rows at a time make
// 1 + 3 cheaper than 1 + 2.
constexpr PassTimes MEMORY_BOUND = {62.0, 87.0, 112.0, 102.0};

// Runs `passes` passes with up to three drafts found each time, the sampler keeping each
// checked draft at `rate` (spread evenly), and returns how often each draft count was
// chosen over the last `tail` passes.
std::map<std::size_t, int> run(DraftLength& d, const PassTimes& times, double rate, int passes,
                               int tail = 60) {
    std::map<std::size_t, int> chosen;
    double due = 0;
    for (int i = 0; i < passes; ++i) {
        const std::size_t k = d.choose(3);
        d.timed(k, times[k]);
        // The drafts checked: the fed ones and, when they are all kept, the next one.
        std::size_t kept = 0;
        bool refused = false;
        for (std::size_t j = 0; j < 3 && j <= k; ++j) {
            due += rate;
            if (due < 1.0) {
                refused = true;
                break;
            }
            due -= 1.0;
            ++kept;
        }
        d.checked(kept, refused);
        if (i >= passes - tail) {
            ++chosen[k];
        }
    }
    return chosen;
}

std::size_t most_chosen(const std::map<std::size_t, int>& chosen) {
    std::size_t best = 0;
    int most = -1;
    for (const auto& [k, n] : chosen) {
        if (n > most) {
            best = k;
            most = n;
        }
    }
    return best;
}

// The choice bench_lookup's table gives for each machine and acceptance.
TEST(DraftLength, ChoosesTheDraftsThatWriteFastestOnTheMachine) {
    struct Case {
        const char* machine;
        PassTimes times;
        double rate;
        std::size_t drafts;
    };
    const Case cases[] = {
        {"arithmetic", ARITHMETIC_BOUND, 0.0, 0},  {"arithmetic", ARITHMETIC_BOUND, 0.3, 0},
        {"arithmetic", ARITHMETIC_BOUND, 0.5, 0},  {"arithmetic", ARITHMETIC_BOUND, 0.75, 1},
        {"arithmetic", ARITHMETIC_BOUND, 0.95, 3}, {"arithmetic", ARITHMETIC_BOUND, 1.0, 3},
        {"memory", MEMORY_BOUND, 0.0, 0},          {"memory", MEMORY_BOUND, 0.2, 0},
        {"memory", MEMORY_BOUND, 0.5, 3},          {"memory", MEMORY_BOUND, 0.9, 3},
    };
    for (const auto& c : cases) {
        DraftLength d;
        const auto chosen = run(d, c.times, c.rate, 400);
        const std::string where = std::string(c.machine) + " bound, " +
                                  std::to_string(static_cast<int>(c.rate * 100)) + " % kept";
        EXPECT_EQ(most_chosen(chosen), c.drafts) << where;
        // Only the refreshes choose otherwise.
        EXPECT_GE(chosen.contains(c.drafts) ? chosen.at(c.drafts) : 0, 58) << where;
        EXPECT_NEAR(d.keep_rate(), c.rate, 0.12) << where;
    }
}

TEST(DraftLength, TimesEverySizeBeforeItJudges) {
    DraftLength d;
    d.use_threads(2);
    EXPECT_EQ(d.choose(0), 0u);  // nothing found: no choice made
    // Passes without drafts found count for the size of one token.
    for (int i = 0; i < DraftLength::SAMPLES_FIRST; ++i) {
        d.timed(0, 100);
    }
    std::vector<std::size_t> order;
    for (int i = 0; i < 3 * DraftLength::SAMPLES_FIRST; ++i) {
        const std::size_t k = d.choose(3);
        order.push_back(k);
        d.timed(k, 100 + 10 * static_cast<double>(k));
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
    // With drafts nearly free and the prior belief (kept 3 times in 5), all three pay.
    EXPECT_EQ(d.choose(3), 3u);
    // Fewer found: at most those, and a size never timed is timed first.
    EXPECT_EQ(d.choose(2), 2u);
    // Another thread count has its own times.
    d.use_threads(1);
    EXPECT_EQ(d.choose(3), 0u);
}

// A machine that gets busy (or quiet) changes the times; the refreshes see it.
TEST(DraftLength, FollowsTheMachineWhenItChanges) {
    DraftLength d;
    EXPECT_EQ(most_chosen(run(d, MEMORY_BOUND, 0.5, 300)), 3u);
    // Drafts now cost as on the arithmetic-bound machine, and the one-token pass too.
    const auto busy = run(d, ARITHMETIC_BOUND, 0.5, 400);
    EXPECT_EQ(most_chosen(busy), 0u);
    const auto quiet = run(d, MEMORY_BOUND, 0.5, 400);
    EXPECT_EQ(most_chosen(quiet), 3u);
}

// Answers change: a rate measured on earlier ones gives way to the new one's.
TEST(DraftLength, FollowsTheAnswersWhenTheyChange) {
    DraftLength d;
    run(d, ARITHMETIC_BOUND, 1.0, 200);
    EXPECT_EQ(most_chosen(run(d, ARITHMETIC_BOUND, 0.0, 100)), 0u);
    // One token checked a pass (the one written after no drafts) is enough to come back.
    EXPECT_EQ(most_chosen(run(d, ARITHMETIC_BOUND, 1.0, 100)), 3u);
}

}  // namespace
}  // namespace vocarra
