#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
// own. At its start and between pieces, it gets the cleaner ready for the next one. (The
// engine's functions let the speech model go first.)
class PieceCleaner {
  public:
    // Cleans `piece`, which follows the pieces `before`; gives up early when `stop` is
    // requested (the result is then not used). Must not throw (the cleaner's own fallbacks
    // give the quick cleanup instead).
    using Clean = std::function<std::string(
        const std::string& piece, const std::vector<CleanedPiece>& before, std::stop_token stop)>;

    // Gets ready for the piece after `before` while none is queued. Must not throw.
    using Prepare = std::function<void(const std::vector<CleanedPiece>& before)>;

    // Seconds on some steady clock.
    using Now = std::function<double()>;
    // The tokens the model's answers have written so far (a token for each answer pass
    // that ended, and the drafts it kept), when the first pass of the answer being written
    // now began (negative before it), and when the last answer pass ended.
    struct AnswerTokens {
        std::uint64_t written = 0;
        double first_answer_at = -1;
        double last_written_at = -1;
    };
    using Tokens = std::function<AnswerTokens()>;

    // How often finish() asks whether to give up while it waits.
    static constexpr std::chrono::milliseconds GIVE_UP_POLL{20};

    // How far the cleaning has come, for finish()'s `give_up`.
    struct Progress {
        // Bytes of piece text cleaned a second, over the pieces this cleaner finished;
        // 0 before the first.
        double rate = 0;
        std::size_t current_bytes = 0;     // the piece being cleaned, if any
        double current_seconds = 0;        // how long it has been cleaned so far
        std::uint64_t current_tokens = 0;  // its answer's tokens written so far
        // From its answer's first pass to the last that ended: the time its prompt took is
        // no measure of the pace.
        double current_answer_seconds = 0;
        std::size_t queued_bytes = 0;  // the pieces waiting behind it
    };

    // What finish() leaves: the pieces cleaned, then those it gave up on, both in order.
    struct Finished {
        std::vector<std::string> cleaned;
        std::vector<std::string> left;  // as queued, not cleaned
        double rate = 0;                // as in Progress, at the end
    };

    explicit PieceCleaner(Clean clean, Prepare prepare = {}, Now now = {}, Tokens tokens = {});
    // Cleans no further piece; stops the one being cleaned and waits for it.
    ~PieceCleaner();
    PieceCleaner(const PieceCleaner&) = delete;
    PieceCleaner& operator=(const PieceCleaner&) = delete;

    // Keeps `flag` true while a piece is queued or being cleaned, from now on.
    void report_busy(std::shared_ptr<std::atomic<bool>> flag);
    // Queues a piece behind the others.
    void add(std::string piece);
    // Keeps the first `keep` pieces added and forgets the others: queued, being cleaned
    // (which is stopped) or cleaned. Pieces added later follow the ones kept.
    void take_back(std::size_t keep);
    // Pieces queued or being cleaned.
    std::size_t backlog() const;
    // Queues `last` (when given) as the last piece and waits until every queued piece is
    // cleaned, or until `give_up` (asked every GIVE_UP_POLL while it waits) says to stop
    // waiting: then the piece being cleaned is stopped and no further one is started. No
    // piece comes after: the cleaner is not got ready for one.
    Finished finish(std::optional<std::string> last = std::nullopt,
                    const std::function<bool(const Progress&)>& give_up = {});

  private:
    struct Piece {
        std::size_t index = 0;  // in the order added
        std::string text;
    };
    struct Cleaned {
        std::size_t index = 0;
        CleanedPiece piece;
    };

    void _run();
    std::vector<CleanedPiece> _before_locked() const;
    void _report_locked();
    Progress _progress_locked() const;

    Clean clean_;
    Prepare prepare_;
    Now now_;
    Tokens tokens_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t added_ = 0;  // the index of the next piece added
    std::deque<Piece> queued_;
    std::vector<Cleaned> cleaned_;
    std::optional<Piece> current_;  // the piece being cleaned
    bool current_dropped_ = false;  // taken back while it was cleaned
    double current_start_ = 0;
    std::uint64_t current_start_tokens_ = 0;
    std::stop_source current_stop_;  // stops the piece being cleaned
    std::size_t done_bytes_ = 0;     // of the pieces finished
    double done_seconds_ = 0;        // that they took
    bool finishing_ = false;         // finish() was called
    std::shared_ptr<std::atomic<bool>> busy_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace vocarra
