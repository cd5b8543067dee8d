#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
    // Cleans `piece`, which follows the pieces `before`. Must not throw (the cleaner's own
    // fallbacks give the quick cleanup instead).
    using Clean = std::function<std::string(const std::string& piece,
                                            const std::vector<CleanedPiece>& before)>;

    // Gets ready for the piece after `before` while none is queued. Must not throw.
    using Prepare = std::function<void(const std::vector<CleanedPiece>& before)>;

    explicit PieceCleaner(Clean clean, Prepare prepare = {});
    // Cleans no further piece; waits for the one being cleaned.
    ~PieceCleaner();
    PieceCleaner(const PieceCleaner&) = delete;
    PieceCleaner& operator=(const PieceCleaner&) = delete;

    // Queues a piece behind the others.
    void add(std::string piece);
    // Pieces queued or being cleaned.
    std::size_t backlog() const;
    // Queues `last` (when given) as the last piece and waits until every queued piece is
    // cleaned; the cleaned pieces in order. No piece comes after: the cleaner is not got
    // ready for one.
    std::vector<std::string> finish(std::optional<std::string> last = std::nullopt);

  private:
    void _run();

    Clean clean_;
    Prepare prepare_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queued_;
    std::vector<CleanedPiece> cleaned_;
    bool busy_ = false;       // a piece is being cleaned
    bool finishing_ = false;  // finish() was called
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace vocarra
