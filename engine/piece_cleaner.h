#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "text/text_cleaner.h"

namespace vocarra {

// Cleans the pieces of one dictation in the background while it is spoken: in order,
// one at a time, each with the cleaned text of the pieces before it, on a thread of its
// own. Between pieces, it gets the cleaner ready for the next one. (The engine's
// functions let the speech model go first.)
class PieceCleaner {
  public:
    // Cleans `piece`, which follows the pieces `before`; gives up early when `stop` is
    // requested (the result is then not used). Must not throw (the cleaner's own fallbacks
    // give the quick cleanup instead).
    using Clean = std::function<std::string(
        const std::string& piece, const std::vector<CleanedPiece>& before, std::stop_token stop)>;

    // Gets ready for the piece after `before` while none is queued. Must not throw.
    using Prepare = std::function<void(const std::vector<CleanedPiece>& before)>;

    // How often finish() asks whether to give up while it waits.
    static constexpr std::chrono::milliseconds GIVE_UP_POLL{20};

    // What finish() leaves: the pieces cleaned, then those it gave up on, both in order.
    struct Finished {
        std::vector<std::string> cleaned;
        std::vector<std::string> left;  // as queued, not cleaned
    };

    explicit PieceCleaner(Clean clean, Prepare prepare = {});
    // Cleans no further piece; stops the one being cleaned and waits for it.
    ~PieceCleaner();
    PieceCleaner(const PieceCleaner&) = delete;
    PieceCleaner& operator=(const PieceCleaner&) = delete;

    // Queues a piece behind the others.
    void add(std::string piece);
    // Pieces queued or being cleaned.
    std::size_t backlog() const;
    // Queues `last` (when given) as the last piece and waits until every queued piece is
    // cleaned, or until `give_up` (asked every GIVE_UP_POLL while it waits) says to stop
    // waiting: then the piece being cleaned is stopped and no further one is started. No
    // piece comes after: the cleaner is not got ready for one.
    Finished finish(std::optional<std::string> last = std::nullopt,
                    const std::function<bool()>& give_up = {});

  private:
    void _run();

    Clean clean_;
    Prepare prepare_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queued_;
    std::vector<CleanedPiece> cleaned_;
    std::optional<std::string> current_;  // the piece being cleaned
    bool finishing_ = false;              // finish() was called
    bool quit_ = false;
    std::stop_source stop_;  // stops the piece being cleaned
    std::thread thread_;
};

}  // namespace vocarra
