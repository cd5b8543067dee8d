// The cleanup model's side: pieces cleaned while recording, and the busy machine's limit.
#include "engine/cleanup.h"

#include <utility>
#include <vector>

#include "core/log.h"
#include "engine/text_rules.h"
#include "text/text.h"

namespace vocarra {

namespace {

// The cleaner used when none is given: always the quick cleanup.
class QuickCleaner final : public TextCleaner {
  public:
    void load_in_background() override {}
    // Never being ready keeps begin() and piece_later() from starting pieces with this cleaner, so
    // its text goes through clean().
    bool ready() const override { return false; }
    bool failed() const override { return false; }
    std::string clean(const std::string& raw, const std::vector<std::string>&,
                      const Language& language = ENGLISH) override {
        return fast_cleanup(raw, language);
    }
};

}  // namespace

Cleanup::Cleanup(Settings& settings, std::unique_ptr<TextCleaner> cleaner, Clock& clock,
                 std::function<bool()> machine_busy, BetweenPasses model_turn)
    : settings_(settings),
      cleaner_(std::move(cleaner)),
      clock_(clock),
      machine_busy_(std::move(machine_busy)),
      model_turn_(std::move(model_turn)) {
    // From here on cleaner_ is never null, and the other methods use it unchecked.
    if (!cleaner_) {
        cleaner_ = std::make_unique<QuickCleaner>();
    }
    // The speech model goes first: a cleaning waits between its passes while it runs.
    // The answer's tokens are counted for the model's pace: one as each answer pass ends,
    // and the drafts it kept.
    cleaner_->set_between_passes([this](ModelPass pass) {
        // Called before the lock is taken: it may wait for the speech model, and a finishing run
        // reading the pace must not wait along with it.
        model_turn_(pass);
        std::lock_guard guard(answer_mutex_);
        switch (pass) {
            case ModelPass::Prompt:
                // Below zero means that no answer has begun.
                answer_.first_answer_at = -1;
                in_answer_pass_ = false;
                break;
            case ModelPass::Answer:
                if (answer_.first_answer_at < 0) {
                    answer_.first_answer_at = clock_.now();
                }
                in_answer_pass_ = true;
                break;
            case ModelPass::Ended:
                // The end of a prompt pass writes no token. Prompt, Ended, Answer, Ended, Answer,
                // Ended adds 2 to written, with first_answer_at from the first Answer and
                // last_written_at from the last Ended.
                if (in_answer_pass_) {
                    ++answer_.written;
                    answer_.last_written_at = clock_.now();
                    in_answer_pass_ = false;
                }
                break;
            case ModelPass::Kept:
                // Kept tokens had no pass of their own, so they leave last_written_at as it is.
                ++answer_.written;
                break;
        }
    });
}

// A load that has failed is not tried again from here.
void Cleanup::ensure() {
    if (settings_.cleanup_mode() == CleanupMode::Best && !cleaner_->ready() &&
        !cleaner_->failed()) {
        cleaner_->load_in_background();
    }
}

void Cleanup::begin(Recording& rec) {
    if (settings_.cleanup_mode() != CleanupMode::Best || !cleaner_->ready()) {
        return;
    }
    std::lock_guard guard(rec.mutex);
    // Pieces begun after a text has come in would lack that text, so they start only while there
    // is none.
    if (!rec.pieces && !rec.cancelled && rec.texts.empty()) {
        _start_pieces(rec);
    }
}

// The first text is told by rec.texts still being empty, so the caller has to add the text there
// after this call, not before. A recording that missed its start here stays without pieces.
void Cleanup::piece_later(Recording& rec, const std::string& text) {
    if (rec.cancelled) {
        return;
    }
    if (!rec.pieces) {
        if (!rec.texts.empty() || settings_.cleanup_mode() != CleanupMode::Best ||
            !cleaner_->ready()) {
            return;
        }
        _start_pieces(rec);
    } else if (rec.pieces_language != rec.language && rec.texts.empty()) {
        // Made at the start for another language than the one decided since: again.
        _start_pieces(rec);
    }
    const PieceRules::Step step = rec.rules->add(text);
    // Taking back comes before the new pieces are added, so it can only touch those from earlier
    // texts.
    rec.pieces->take_back(step.keep);
    for (const std::string& piece : step.pieces) {
        rec.pieces->add(piece);
    }
}

// Replaces the pieces and rules that `rec` may already have. The language is noted beside them so
// that piece_later() can tell when they were made for another one.
void Cleanup::_start_pieces(Recording& rec) {
    rec.pieces = make_pieces(rec.language);
    rec.pieces->report_busy(rec.cleaning);
    rec.pieces_language = rec.language;
    std::vector<std::string> heard;
    for (const Replacement& r : settings_.replacements()) {
        heard.push_back(r.heard);
    }
    // The heard words are copied now, while the text rules read the settings at each call. The
    // callback holds `this`, so this object must outlive the recording's rules.
    rec.rules = std::make_unique<PieceRules>(
        std::move(heard),
        [this, language = rec.language](const std::string& t) {
            return apply_text_rules(settings_, t, language);
        },
        spoken_address_words(rec.language));
}

// The vocabulary is copied once, so all pieces of a recording are cleaned with the same words even
// when the settings change meanwhile. The callbacks hold `this`, which must outlive the piece
// cleaner.
std::unique_ptr<PieceCleaner> Cleanup::make_pieces(const Language& language) {
    const std::vector<std::string> vocab = settings_.vocab();
    // A piece's work starts only once the speech model's turn is over (an empty turn).
    const auto speech_first = [this] {
        // Goes to model_turn_ directly, past the counting callback set in the constructor, so this
        // empty turn leaves answer_ alone.
        model_turn_(ModelPass::Prompt);
        model_turn_(ModelPass::Ended);
    };
    return std::make_unique<PieceCleaner>(
        [this, vocab, language, speech_first](const std::string& piece,
                                              const std::vector<CleanedPiece>& before,
                                              std::stop_token stop) {
            speech_first();
            {
                std::lock_guard guard(answer_mutex_);
                // Until this piece's first answer pass, a look at the pace must not find the start
                // time of the piece before.
                answer_.first_answer_at = -1;
            }
            return cleaner_->clean_piece(piece, before, vocab, std::move(stop), language);
        },
        [this, vocab, language, speech_first](const std::vector<CleanedPiece>& before) {
            speech_first();
            cleaner_->prepare_piece(before, vocab, language);
        },
        [this] { return clock_.now(); },
        [this] {
            std::lock_guard guard(answer_mutex_);
            // A copy made under the lock, so its fields belong together.
            return answer_;
        });
}

// Hands pieces.finish() a test that it asks while waiting; true from it gives up on the model. The
// pace seen is then kept for the next dictation, and `quick` is set only when pieces were left
// over.
PieceCleaner::Finished Cleanup::finish_pieces(PieceCleaner& pieces, std::optional<std::string> last,
                                              double t0, std::optional<QuickCleanup>& quick) {
    // The pace of an earlier dictation, 0 when there was none yet. It lets the time left be
    // estimated before this one has shown a pace.
    const double known_rate = piece_rate_.load();
    double seconds_left = -1;
    double pace = 0;  // on the piece given up, if any
    PieceCleaner::Finished done =
        pieces.finish(std::move(last), [&](const PieceCleaner::Progress& progress) {
            const double since = clock_.now() - t0;
            // Noted before the early return, so the last pace seen is there even when the model is
            // given up.
            pace = piece_pace(progress);
            // The machine's load is read only once the model's time is up.
            if (since < BUSY_CLEANUP_WAIT_SECONDS - TIME_SLACK) {
                return false;
            }
            // Kept outside the callback for the log line below.
            seconds_left = cleanup_seconds_left(progress, known_rate);
            return give_up_on_model(since, machine_busy_(), progress, known_rate);
        });
    // The finished pieces' rate is preferred, then the pace on the one given up. With neither, the
    // earlier rate stays.
    if (done.rate > 0 || pace > 0) {
        piece_rate_.store(done.rate > 0 ? done.rate : pace);
    }
    log("Pieces cleaned by the model: " + std::to_string(done.cleaned.size()) + " of " +
        std::to_string(done.cleaned.size() + done.left.size()));
    if (!done.left.empty()) {
        // With 3 pieces cleaned and 2 left this is LastPart, and the log says 2 of 5; with none
        // cleaned it is All.
        quick = done.cleaned.empty() ? QuickCleanup::All : QuickCleanup::LastPart;
        log("Cleanup too slow on a busy machine: quick cleanup for " +
            std::to_string(done.left.size()) + " of " +
            std::to_string(done.cleaned.size() + done.left.size()) + " pieces (" +
            (seconds_left < 0 ? std::string("no pace of the model known")
                              : "about " + one_decimal(seconds_left) + "s of the model left") +
            ")");
    }
    return done;
}

std::string Cleanup::clean_whole(const std::string& text, const Language& language) {
    // Unlike the pieces, this takes the vocabulary as it is at the time of the call.
    return cleaner_->clean(text, settings_.vocab(), language);
}

}  // namespace vocarra
