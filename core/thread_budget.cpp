#include "core/thread_budget.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace vocarra {

double free_processors(const CpuTimes& before, const CpuTimes& after, unsigned processors) {
    const double total = after.total - before.total;
    if (!(total > 0) || processors == 0) {
        return processors;
    }
    const double others = (after.busy - before.busy) - (after.self - before.self);
    const double busy_share = std::clamp(others / total, 0.0, 1.0);
    return static_cast<double>(processors) * (1.0 - busy_share);
}

int threads_for(double free, int wanted) {
    const int fit = static_cast<int>(std::floor(free + 0.25));
    return std::clamp(fit, 1, std::max(1, wanted));
}

ThreadBudget::ThreadBudget(unsigned processors) : processors_(processors) {}

std::optional<ThreadBudget::Reading> ThreadBudget::_read() {
    const std::optional<CpuTimes> t = read_cpu_times();
    if (!t) {
        return std::nullopt;
    }
    return Reading{*t, std::chrono::steady_clock::now()};
}

std::optional<double> ThreadBudget::_free_locked() {
    std::optional<Reading> before = last_;
    if (!before || std::chrono::steady_clock::now() - before->at > STALE) {
        before = _read();
        std::this_thread::sleep_for(SAMPLE);
    }
    last_ = _read();
    if (!before || !last_) {
        return std::nullopt;
    }
    return free_processors(before->times, last_->times, processors_);
}

int ThreadBudget::choose(int wanted) {
    wanted = std::max(1, wanted);
    if (processors_ == 0) {
        return wanted;
    }
    std::lock_guard guard(mutex_);
    const std::optional<double> free = _free_locked();
    return free ? threads_for(*free, wanted) : wanted;
}

bool ThreadBudget::crowded() {
    if (processors_ == 0) {
        return false;
    }
    const int all = static_cast<int>(processors_);
    std::lock_guard guard(mutex_);
    const std::optional<double> free = _free_locked();
    return free && threads_for(*free, all) < all;
}

ThreadBudget& thread_budget() {
    static ThreadBudget budget(usable_processors());
    return budget;
}

}  // namespace vocarra
