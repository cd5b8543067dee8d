#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/language.h"
#include "text/model_pass.h"

namespace vocarra {

// A piece of a dictation cleaned earlier: what was heard (after the text passes) and the
// cleaned text it became.
struct CleanedPiece {
    std::string raw;
    std::string clean;
};

// The engine's text cleaner in best mode (the local language model).
class TextCleaner {
  public:
    virtual ~TextCleaner() = default;
    // Starts fetching and loading the model on a thread of its own; returns at once.
    virtual void load_in_background() = 0;
    virtual bool ready() const = 0;
    virtual bool failed() const = 0;
    // The tidied text of a dictation in `language`, kept in that language; falls back to
    // the quick cleanup (by that language's rules) itself. Never throws. (Every override
    // takes the same default.)
    virtual std::string clean(const std::string& raw, const std::vector<std::string>& vocab,
                              const Language& language = ENGLISH) = 0;
    // Tidies one piece of a longer dictation; `before` are the pieces before it, in order,
    // whose cleaned text the answer continues and does not repeat. Falls back to the quick
    // cleanup of the piece itself, also when `stop` is requested before the answer is
    // complete (the model then stops at its next pass). Never throws. The default cleans
    // the piece alone.
    virtual std::string clean_piece(const std::string& piece,
                                    const std::vector<CleanedPiece>& before,
                                    const std::vector<std::string>& vocab, std::stop_token stop,
                                    const Language& language = ENGLISH) {
        (void)before;
        (void)stop;
        return clean(piece, vocab, language);
    }
    // Gets ready for the piece that will follow `before` (for example by evaluating what
    // comes before its text now, while the user speaks). Never throws. The default does
    // nothing.
    virtual void prepare_piece(const std::vector<CleanedPiece>& before,
                               const std::vector<std::string>& vocab,
                               const Language& language = ENGLISH) {
        (void)before;
        (void)vocab;
        (void)language;
    }
    // Called before each of the model's passes over its weights from now on, with what the
    // pass does; it may block while work that goes first runs (the speech model). The
    // default never calls it.
    virtual void set_between_passes(BetweenPasses wait) { (void)wait; }
};

// Receives the cleaner's "model" texts for the footer.
using CleanerStatusCallback = std::function<void(const std::string& text)>;

}  // namespace vocarra
