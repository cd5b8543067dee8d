#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/platform/cpu_times.h"

namespace vocarra {

// The processors the other programs left free between two readings of the counters:
// `processors` less what the machine was busy with, not counting this process. The
// counters step in whole counts (`CpuTimes::step`): one count a processor may fall either
// side of a reading is not taken for other programs' work.
double free_processors(const CpuTimes& before, const CpuTimes& after, unsigned processors);

// Threads for a computation of ours, from how busy the other programs kept the machine
// lately. The models' compute threads spin at every barrier, waiting for the slowest of
// them: on a machine whose processors the other programs keep busy, a thread that loses
// its processor holds all the others spinning, and two threads run many times slower than
// one. So a computation gets only the processors left free (see threads_for).
//
// A look compares the counters now with a reading at least WINDOW old when there is one
// within STALE (readings closer together than the counters' steps say next to nothing),
// else with the oldest within STALE; with none, it watches the machine for SAMPLE first.
// Thread-safe.
class ThreadBudget {
  public:
    static constexpr std::chrono::milliseconds WINDOW{500};
    static constexpr std::chrono::milliseconds STALE{10000};
    static constexpr std::chrono::milliseconds SAMPLE{100};

    using TimePoint = std::chrono::steady_clock::time_point;
    // What a budget reads: the machine's counters and clock by default.
    struct Counters {
        std::function<std::optional<CpuTimes>()> read = read_cpu_times;
        std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
        std::function<void(std::chrono::milliseconds)> sleep;  // the thread's sleep when empty
    };

    explicit ThreadBudget(unsigned processors);
    ThreadBudget(unsigned processors, Counters counters);
    int choose(int wanted);
    // Whether the other programs leave fewer processors free than the machine has, by
    // the rule of threads_for: a computation of ours would get fewer threads than all.
    bool crowded();
    // Takes a reading for later looks, so that the first computation after an idle spell
    // (the tail of a short dictation) need not watch the machine for SAMPLE first. Never
    // waits: skipped while another look runs.
    void note();

  private:
    struct Reading {
        CpuTimes times;
        TimePoint at;
    };
    std::optional<Reading> _read();
    // The processors left free lately (see above); nothing when the counters cannot be
    // read. Under mutex_.
    std::optional<double> _free_locked();
    // Keeps `r` for later looks: the readings younger than WINDOW and the newest older one.
    void _keep_locked(const Reading& r);

    unsigned processors_;
    Counters counters_;
    std::mutex mutex_;
    std::deque<Reading> kept_;  // oldest first
};

// The threads to use given the free processors: at least 1, at most `wanted`; a
// processor counts when at least half of it was free (two threads on two processors, one
// of them a third busy with another program, still run the model about 1.5 times faster
// than one thread).
int threads_for(double free, int wanted);

// The process-wide budget over the processors this process may run on.
ThreadBudget& thread_budget();

}  // namespace vocarra
