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
    stop_.request_stop();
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
    return queued_.size() + (current_ ? 1 : 0);
}

PieceCleaner::Finished PieceCleaner::finish(std::optional<std::string> last,
                                            const std::function<bool()>& give_up) {
    std::unique_lock guard(mutex_);
    finishing_ = true;
    if (last) {
        queued_.push_back(std::move(*last));
        changed_.notify_all();
    }
    const auto done = [this] { return quit_ || (queued_.empty() && !current_); };
    Finished out;
    if (give_up) {
        while (!changed_.wait_for(guard, GIVE_UP_POLL, done)) {
            guard.unlock();
            const bool stop = give_up();
            guard.lock();
            if (stop && !done()) {
                quit_ = true;
                stop_.request_stop();
                if (current_) {
                    out.left.push_back(std::move(*current_));
                    current_.reset();
                }
                out.left.insert(out.left.end(), std::make_move_iterator(queued_.begin()),
                                std::make_move_iterator(queued_.end()));
                queued_.clear();
                changed_.notify_all();
                break;
            }
        }
    } else {
        changed_.wait(guard, done);
    }
    out.cleaned.reserve(cleaned_.size());
    for (const CleanedPiece& piece : cleaned_) {
        out.cleaned.push_back(piece.clean);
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
        current_ = std::move(queued_.front());
        queued_.pop_front();
        std::string piece = *current_;
        // Only this thread changes the cleaned pieces.
        guard.unlock();
        std::string clean = clean_(piece, cleaned_, stop_.get_token());
        guard.lock();
        if (!current_) {
            return;  // given up: finish() took the piece as left
        }
        current_.reset();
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
