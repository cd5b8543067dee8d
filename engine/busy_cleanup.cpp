#include "engine/busy_cleanup.h"

#include <algorithm>

namespace vocarra {

namespace {

constexpr double SLACK = 1e-9;  // for the clock's rounding

}  // namespace

double piece_pace(const PieceCleaner::Progress& progress) {
    if (progress.current_tokens < PACE_TOKENS || !(progress.current_answer_seconds > 0)) {
        return 0;
    }
    return static_cast<double>(progress.current_tokens) * BYTES_PER_TOKEN /
           progress.current_answer_seconds;
}

double cleanup_seconds_left(const PieceCleaner::Progress& progress, double known_rate) {
    if (const double pace = piece_pace(progress); pace > 0) {
        const double needed = static_cast<double>(progress.current_bytes) + BYTES_PER_TOKEN;
        const double written = static_cast<double>(progress.current_tokens) * BYTES_PER_TOKEN;
        // An answer longer than its piece: taken to need a quarter more.
        const double current = needed > written ? needed - written : needed / 4;
        return (current + static_cast<double>(progress.queued_bytes)) / pace;
    }
    const double rate = progress.rate > 0 ? progress.rate : known_rate;
    if (!(rate > 0)) {
        return -1;
    }
    double current = static_cast<double>(progress.current_bytes) / rate;
    if (progress.current_seconds > current) {
        // Slower than its pace so far: it may be about to end, or crawling; assume it
        // takes as long again as it has taken.
        current = 2 * progress.current_seconds;
    }
    return std::max(0.0, current - progress.current_seconds) +
           static_cast<double>(progress.queued_bytes) / rate;
}

bool give_up_on_model(double since_stop, bool busy, const PieceCleaner::Progress& progress,
                      double known_rate) {
    if (!busy || since_stop < BUSY_CLEANUP_WAIT_SECONDS - SLACK) {
        return false;
    }
    if (since_stop >= BUSY_CLEANUP_MAX_SECONDS - SLACK) {
        return true;
    }
    const double left = cleanup_seconds_left(progress, known_rate);
    if (left < 0) {
        // No pace measured yet: the model gets the grace on top of the wait.
        return since_stop >= BUSY_CLEANUP_WAIT_SECONDS + BUSY_CLEANUP_GRACE_SECONDS - SLACK;
    }
    return left > BUSY_CLEANUP_GRACE_SECONDS;
}

}  // namespace vocarra
