#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "core/platform/cpu_times.h"

namespace vocarra {

// The processors the other programs left free between two readings of the counters:
// `processors` less what the machine was busy with, not counting this process.
double free_processors(const CpuTimes& before, const CpuTimes& after, unsigned processors);

// Threads for a computation of ours, from how busy the other programs kept the machine
// since the previous choice. The models' compute threads spin at every barrier, waiting
// for the slowest of them: on a machine whose processors the other programs keep busy,
// a thread that loses its processor holds all the others spinning, and two threads run
// many times slower than one. So a computation gets only the processors left free
// (rounded down, at least one, at most `wanted`).
//
// A look compares with the previous one when that is recent (within STALE); otherwise
// it watches the machine for SAMPLE first. Thread-safe.
class ThreadBudget {
  public:
    static constexpr std::chrono::milliseconds STALE{3000};
    static constexpr std::chrono::milliseconds SAMPLE{30};

    explicit ThreadBudget(unsigned processors);
    int choose(int wanted);
    // Whether the other programs leave fewer processors free than the machine has, by
    // the rule of threads_for: a computation of ours would get fewer threads than all.
    bool crowded();

  private:
    struct Reading {
        CpuTimes times;
        std::chrono::steady_clock::time_point at;
    };
    static std::optional<Reading> _read();
    // The processors left free since the previous look (see above); nothing when the
    // counters cannot be read. Under mutex_.
    std::optional<double> _free_locked();

    unsigned processors_;
    std::mutex mutex_;
    std::optional<Reading> last_;
};

// The threads to use given the free processors: at least 1, at most `wanted`; a
// processor counts when at least three quarters of it were free.
int threads_for(double free, int wanted);

// The process-wide budget over the processors this process may run on.
ThreadBudget& thread_budget();

}  // namespace vocarra
