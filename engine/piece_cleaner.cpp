#include "engine/piece_cleaner.h"

#include <algorithm>
#include <utility>

namespace vocarra {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PieceCleaner::PieceCleaner(Clean clean, Prepare prepare, Now now, Tokens tokens)
    : clean_(std::move(clean)),
      prepare_(std::move(prepare)),
      now_(std::move(now)),
      tokens_(std::move(tokens)) {
    if (!now_) {
        now_ = steady_seconds;
    }
    if (!tokens_) {
        tokens_ = [] { return AnswerTokens{}; };
    }
    thread_ = std::thread([this] { _run(); });
}

PieceCleaner::~PieceCleaner() {
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
        current_stop_.request_stop();
    }
    changed_.notify_all();
    thread_.join();
}

void PieceCleaner::report_busy(std::shared_ptr<std::atomic<bool>> flag) {
    std::lock_guard guard(mutex_);
    busy_ = std::move(flag);
    _report_locked();
}

void PieceCleaner::_report_locked() {
    if (busy_) {
        busy_->store(!queued_.empty() || (current_ && !current_dropped_),
                     std::memory_order_release);
    }
}

void PieceCleaner::add(std::string piece) {
    {
        std::lock_guard guard(mutex_);
        queued_.push_back({added_++, std::move(piece)});
        _report_locked();
    }
    changed_.notify_all();
}

void PieceCleaner::take_back(std::size_t keep) {
    std::lock_guard guard(mutex_);
    if (keep >= added_) {
        return;
    }
    std::erase_if(queued_, [keep](const Piece& p) { return p.index >= keep; });
    std::erase_if(cleaned_, [keep](const Cleaned& c) { return c.index >= keep; });
    if (current_ && current_->index >= keep) {
        current_dropped_ = true;
        current_stop_.request_stop();
    }
    added_ = keep;
    _report_locked();
    changed_.notify_all();
}

std::size_t PieceCleaner::backlog() const {
    std::lock_guard guard(mutex_);
    return queued_.size() + (current_ && !current_dropped_ ? 1 : 0);
}

std::vector<CleanedPiece> PieceCleaner::_before_locked() const {
    std::vector<CleanedPiece> out;
    out.reserve(cleaned_.size());
    for (const Cleaned& c : cleaned_) {
        out.push_back(c.piece);
    }
    return out;
}

PieceCleaner::Progress PieceCleaner::_progress_locked() const {
    Progress p;
    if (done_seconds_ > 0) {
        p.rate = static_cast<double>(done_bytes_) / done_seconds_;
    }
    if (current_ && !current_dropped_) {
        p.current_bytes = current_->text.size();
        p.current_seconds = std::max(0.0, now_() - current_start_);
        const AnswerTokens tokens = tokens_();
        p.current_tokens = tokens.written - current_start_tokens_;
        if (tokens.first_answer_at >= current_start_ &&
            tokens.last_written_at >= tokens.first_answer_at) {
            p.current_answer_seconds = tokens.last_written_at - tokens.first_answer_at;
        }
    }
    for (const Piece& q : queued_) {
        p.queued_bytes += q.text.size();
    }
    return p;
}

PieceCleaner::Finished PieceCleaner::finish(std::optional<std::string> last,
                                            const std::function<bool(const Progress&)>& give_up) {
    std::unique_lock guard(mutex_);
    finishing_ = true;
    if (last) {
        queued_.push_back({added_++, std::move(*last)});
        changed_.notify_all();
    }
    const auto done = [this] {
        return quit_ || (queued_.empty() && (!current_ || current_dropped_));
    };
    Finished out;
    if (give_up) {
        while (!changed_.wait_for(guard, GIVE_UP_POLL, done)) {
            const Progress progress = _progress_locked();
            guard.unlock();
            const bool stop = give_up(progress);
            guard.lock();
            if (stop && !done()) {
                quit_ = true;
                current_stop_.request_stop();
                if (current_ && !current_dropped_) {
                    out.left.push_back(std::move(current_->text));
                }
                current_.reset();
                for (Piece& q : queued_) {
                    out.left.push_back(std::move(q.text));
                }
                queued_.clear();
                changed_.notify_all();
                break;
            }
        }
    } else {
        changed_.wait(guard, done);
    }
    out.cleaned.reserve(cleaned_.size());
    for (const Cleaned& c : cleaned_) {
        out.cleaned.push_back(c.piece.clean);
    }
    out.rate = _progress_locked().rate;
    return out;
}

void PieceCleaner::_run() {
    std::unique_lock guard(mutex_);
    if (prepare_ && queued_.empty() && !quit_ && !finishing_) {
        // The first piece's start, while the user speaks.
        guard.unlock();
        prepare_({});
        guard.lock();
    }
    for (;;) {
        changed_.wait(guard, [this] { return quit_ || !queued_.empty(); });
        if (quit_) {
            return;
        }
        current_ = std::move(queued_.front());
        queued_.pop_front();
        current_dropped_ = false;
        current_stop_ = std::stop_source();
        current_start_ = now_();
        current_start_tokens_ = tokens_().written;
        const std::string piece = current_->text;
        const std::size_t index = current_->index;
        const std::vector<CleanedPiece> before = _before_locked();
        const std::stop_token stop = current_stop_.get_token();
        guard.unlock();
        std::string clean = clean_(piece, before, stop);
        guard.lock();
        if (!current_) {
            return;  // given up: finish() took the piece as left
        }
        if (!current_dropped_) {
            done_bytes_ += piece.size();
            done_seconds_ += std::max(0.0, now_() - current_start_);
            if (!clean.empty()) {
                cleaned_.push_back({index, {piece, std::move(clean)}});
            }
        }
        current_.reset();
        current_dropped_ = false;
        _report_locked();
        changed_.notify_all();
        if (prepare_ && queued_.empty() && !quit_ && !finishing_) {
            // finish() does not wait for this; a piece queued meanwhile waits for it, and
            // finds its start ready.
            const std::vector<CleanedPiece> ready = _before_locked();
            guard.unlock();
            prepare_(ready);
            guard.lock();
        }
    }
}

}  // namespace vocarra
