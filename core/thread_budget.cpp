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
    const double resolution = static_cast<double>(processors) * std::max(before.step, after.step);
    const double others = (after.busy - before.busy) - (after.self - before.self) - resolution;
    const double busy_share = std::clamp(others / total, 0.0, 1.0);
    return static_cast<double>(processors) * (1.0 - busy_share);
}

int threads_for(double free, int wanted) {
    const int fit = static_cast<int>(std::floor(free + 0.5));
    return std::clamp(fit, 1, std::max(1, wanted));
}

ThreadBudget::ThreadBudget(unsigned processors) : ThreadBudget(processors, Counters{}) {}

ThreadBudget::ThreadBudget(unsigned processors, Counters counters)
    : processors_(processors), counters_(std::move(counters)) {
    if (!counters_.sleep) {
        counters_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
}

std::optional<ThreadBudget::Reading> ThreadBudget::_read() {
    const std::optional<CpuTimes> t = counters_.read();
    if (!t) {
        return std::nullopt;
    }
    return Reading{*t, counters_.now()};
}

void ThreadBudget::_keep_locked(const Reading& r) {
    while (!kept_.empty() && r.at - kept_.front().at > STALE) {
        kept_.pop_front();
    }
    // Of the readings at least WINDOW old only the newest is needed.
    while (kept_.size() > 1 && r.at - kept_[1].at >= WINDOW) {
        kept_.pop_front();
    }
    // Looks many times a window keep a reading every sixteenth of one, enough to find one
    // about a window old later.
    if (!kept_.empty() && r.at - kept_.back().at < WINDOW / 16) {
        return;
    }
    kept_.push_back(r);
}

std::optional<double> ThreadBudget::_free_locked() {
    std::optional<Reading> now = _read();
    if (!now) {
        return std::nullopt;
    }
    _keep_locked(*now);
    // After _keep_locked the oldest reading kept is the newest at least WINDOW old, or
    // when there is none, the oldest of the younger ones.
    std::optional<Reading> base;
    if (kept_.front().at < now->at) {
        base = kept_.front();
    } else {
        base = now;
        counters_.sleep(SAMPLE);
        now = _read();
        if (!now) {
            return std::nullopt;
        }
        _keep_locked(*now);
    }
    return free_processors(base->times, now->times, processors_);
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

void ThreadBudget::note() {
    std::unique_lock guard(mutex_, std::try_to_lock);
    if (!guard.owns_lock()) {
        return;
    }
    if (const std::optional<Reading> r = _read()) {
        _keep_locked(*r);
    }
}

ThreadBudget& thread_budget() {
    static ThreadBudget budget(usable_processors());
    return budget;
}

}  // namespace vocarra
