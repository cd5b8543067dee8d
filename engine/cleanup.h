#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/types.h"
#include "engine/busy_cleanup.h"
#include "engine/clock.h"
#include "engine/piece_cleaner.h"
#include "engine/recording.h"
#include "text/text_cleaner.h"

namespace vocarra {

// The cleanup model's side of dictation: the cleaner, the pieces of a recording cleaned
// while it is spoken (best mode), and the busy machine's limit on the wait for them.
//
// Threads: the cleaner does its own locking and loading (on its own thread); this part's
// own state is the model's pace over the last dictation (an atomic) and the answer being
// written (under its own small lock, taken by the cleaner's thread at each pass and by the
// finishing run when it looks at the pace; never while another lock is taken).
// piece_later() runs on the chunk worker under the recording's lock; make_pieces(),
// finish_pieces() and clean_whole() on finishing runs; ensure() on the window's or a
// background thread. The cleaner's passes and the speech model take turns (`model_turn`
// is told of each pass before it, where it waits for the speech model, and after it).
class Cleanup {
  public:
    // No cleaner: one that always uses the quick cleanup.
    Cleanup(Settings& settings, std::unique_ptr<TextCleaner> cleaner, Clock& clock,
            std::function<bool()> machine_busy, BetweenPasses model_turn);

    TextCleaner& cleaner() { return *cleaner_; }
    // Starts the cleaner's load in best mode when it is neither ready nor failed.
    void ensure();
    // At a recording's start in best mode with the cleaner ready: its piece rules and
    // cleaner, which gets the model ready for the first piece (the instructions and the
    // vocabulary evaluated) while the user speaks. Takes rec.mutex.
    void begin(Recording& rec);
    // Hands a chunk's text to the recording's piece rules and cleaner, starting them at its
    // first text in best mode with the cleaner ready (when begin() did not, or did for
    // another language), with the recording's language (decided before its first text).
    // Under rec.mutex.
    void piece_later(Recording& rec, const std::string& text);
    // A piece cleaner that cleans with this cleaner, after the speech model, keeping the
    // dictation's `language`.
    std::unique_ptr<PieceCleaner> make_pieces(const Language& language);
    // `last` (when given) cleaned after `pieces`' queued ones. On a busy machine the pieces
    // the model would not finish soon after BUSY_CLEANUP_WAIT_SECONDS from `t0` are left for
    // the quick cleanup, and `quick` says how much of the text that was.
    PieceCleaner::Finished finish_pieces(PieceCleaner& pieces, std::optional<std::string> last,
                                         double t0, std::optional<QuickCleanup>& quick);
    // The whole text cleaned in one go (best mode with the model not ready: the cleaner's
    // own fallback gives the quick cleanup), kept in the dictation's `language`.
    std::string clean_whole(const std::string& text, const Language& language);

  private:
    // Hangs the piece rules and cleaner on `rec`. Under rec.mutex.
    void _start_pieces(Recording& rec);

    Settings& settings_;
    std::unique_ptr<TextCleaner> cleaner_;
    Clock& clock_;
    std::function<bool()> machine_busy_;
    BetweenPasses model_turn_;
    // The model's pace on the pieces of the last dictation that had one, bytes a second.
    std::atomic<double> piece_rate_{0};
    // The answer being written, for the model's pace (AnswerTokens says what it holds).
    mutable std::mutex answer_mutex_;
    PieceCleaner::AnswerTokens answer_;  // under answer_mutex_
    bool in_answer_pass_ = false;        // under answer_mutex_
};

}  // namespace vocarra
