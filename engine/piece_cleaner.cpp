#include "engine/piece_cleaner.h"

#include <utility>

namespace vocarra {

PieceCleaner::PieceCleaner(Clean clean) : clean_(std::move(clean)) {
    thread_ = std::thread([this] { _run(); });
}

PieceCleaner::~PieceCleaner() {
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PieceCleaner::add(std::string piece) {
    {
        std::lock_guard guard(mutex_);
        queued_.push_back(std::move(piece));
    }
    changed_.notify_all();
}

std::size_t PieceCleaner::backlog() const {
    std::lock_guard guard(mutex_);
    return queued_.size() + (busy_ ? 1 : 0);
}

std::vector<std::string> PieceCleaner::finish() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return quit_ || (queued_.empty() && !busy_); });
    return cleaned_;
}

void PieceCleaner::_run() {
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [this] { return quit_ || !queued_.empty(); });
        if (quit_) {
            return;
        }
        std::string piece = std::move(queued_.front());
        queued_.pop_front();
        busy_ = true;
        const std::string before = before_;
        guard.unlock();
        std::string clean = clean_(piece, before);
        guard.lock();
        busy_ = false;
        if (!clean.empty()) {
            if (!before_.empty()) {
                before_ += ' ';
            }
            before_ += clean;
            cleaned_.push_back(std::move(clean));
        }
        changed_.notify_all();
    }
}

}  // namespace vocarra
