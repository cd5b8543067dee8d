#include "engine/piece_cleaner.h"

#include <utility>

namespace vocarra {

PieceCleaner::PieceCleaner(Clean clean, Prepare prepare)
    : clean_(std::move(clean)), prepare_(std::move(prepare)) {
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

std::vector<std::string> PieceCleaner::finish(std::optional<std::string> last) {
    std::unique_lock guard(mutex_);
    finishing_ = true;
    if (last) {
        queued_.push_back(std::move(*last));
        changed_.notify_all();
    }
    changed_.wait(guard, [this] { return quit_ || (queued_.empty() && !busy_); });
    std::vector<std::string> out;
    out.reserve(cleaned_.size());
    for (const CleanedPiece& piece : cleaned_) {
        out.push_back(piece.clean);
    }
    return out;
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
        // Only this thread changes the cleaned pieces.
        guard.unlock();
        std::string clean = clean_(piece, cleaned_);
        guard.lock();
        busy_ = false;
        if (!clean.empty()) {
            cleaned_.push_back({std::move(piece), std::move(clean)});
        }
        changed_.notify_all();
        if (prepare_ && queued_.empty() && !quit_ && !finishing_) {
            // finish() does not wait for this; a piece queued meanwhile waits for it, and
            // finds its start ready.
            guard.unlock();
            prepare_(cleaned_);
            guard.lock();
        }
    }
}

}  // namespace vocarra
