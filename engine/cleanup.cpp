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
    bool ready() const override { return false; }
    bool failed() const override { return false; }
    std::string clean(const std::string& raw, const std::vector<std::string>&) override {
        return fast_cleanup(raw);
    }
};

}  // namespace

Cleanup::Cleanup(Settings& settings, std::unique_ptr<TextCleaner> cleaner, Clock& clock,
                 std::function<bool()> machine_busy, std::function<void()> speech_first)
    : settings_(settings),
      cleaner_(std::move(cleaner)),
      clock_(clock),
      machine_busy_(std::move(machine_busy)),
      speech_first_(std::move(speech_first)) {
    if (!cleaner_) {
        cleaner_ = std::make_unique<QuickCleaner>();
    }
    // The speech model goes first: a cleaning waits between its passes while it runs.
    cleaner_->set_between_passes(speech_first_);
}

void Cleanup::ensure() {
    if (settings_.cleanup_mode() == CleanupMode::Best && !cleaner_->ready() &&
        !cleaner_->failed()) {
        cleaner_->load_in_background();
    }
}

void Cleanup::piece_later(Recording& rec, const std::string& text) {
    if (rec.cancelled) {
        return;
    }
    if (!rec.pieces) {
        if (!rec.texts.empty() || settings_.cleanup_mode() != CleanupMode::Best ||
            !cleaner_->ready()) {
            return;
        }
        rec.pieces = make_pieces();
    }
    rec.pieces->add(apply_text_rules(settings_, text));
}

std::unique_ptr<PieceCleaner> Cleanup::make_pieces() {
    const std::vector<std::string> vocab = settings_.vocab();
    return std::make_unique<PieceCleaner>(
        [this, vocab](const std::string& piece, const std::vector<CleanedPiece>& before,
                      std::stop_token stop) {
            speech_first_();
            return cleaner_->clean_piece(piece, before, vocab, std::move(stop));
        },
        [this, vocab](const std::vector<CleanedPiece>& before) {
            speech_first_();
            cleaner_->prepare_piece(before, vocab);
        });
}

PieceCleaner::Finished Cleanup::finish_pieces(PieceCleaner& pieces, std::optional<std::string> last,
                                              double t0) {
    PieceCleaner::Finished done = pieces.finish(std::move(last), [&] {
        return clock_.now() - t0 >= BUSY_CLEANUP_WAIT_SECONDS - TIME_SLACK && machine_busy_();
    });
    if (!done.left.empty()) {
        log("Cleanup too slow on a busy machine: quick cleanup for " +
            std::to_string(done.left.size()) + " of " +
            std::to_string(done.cleaned.size() + done.left.size()) + " pieces");
    }
    return done;
}

std::string Cleanup::clean_whole(const std::string& text) {
    return cleaner_->clean(text, settings_.vocab());
}

}  // namespace vocarra
