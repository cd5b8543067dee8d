#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "text/text.h"

namespace vocarra {

// Splits a dictation's text, as its chunks are heard, into the pieces the cleaner gets
// while the user speaks, so that the pieces joined with one space are always the text
// passes (the corrections, then the spoken addresses) of the whole text. A rewrite that
// spans a chunk cut ("mira at acme" | "dot com") must not be lost or made twice.
//
// Each new chunk text is added to the text still held back; the pieces handed out so far
// are checked against the passes of the whole text heard so far, and those that no longer
// fit (a rewrite reached back over a cut) are taken back and their words held again. Of
// the held text, the words a rewrite may still take (the last words near an address word,
// the start of a heard phrase of the corrections) stay held; the rest goes out as a new
// piece once the passes of the whole text show no rewrite spans its end.
class PieceRules {
  public:
    using Passes = std::function<std::string(const std::string& text)>;

    // What the pieces heard so far come to.
    struct Step {
        // The first `keep` pieces handed out stand; those after them are taken back.
        std::size_t keep = 0;
        // The new pieces to hand out after them, each after the passes.
        std::vector<std::string> pieces;
    };

    // `heard` are the corrections' heard phrases, `passes` the text passes, `address_words`
    // the words its address rewrites turn on (spoken_address_words(); none where the
    // dictation's language has no address rewrites).
    PieceRules(std::vector<std::string> heard, Passes passes,
               std::vector<std::string> address_words = spoken_address_words(ENGLISH));

    // A chunk's text, after the chunks before it.
    Step add(const std::string& text);
    // The end of the dictation with `tail` (possibly empty) as its last text: every word
    // held goes out, in the last piece.
    Step finish(const std::string& tail);

    // Words of the text that an address rewrite may take in front of an address word.
    static constexpr std::size_t ADDRESS_REACH = 6;
    // The cuts tried, one word earlier each, before the held text waits for more.
    static constexpr std::size_t CUT_TRIES = 12;

  private:
    struct Handed {
        std::size_t end = 0;  // where its raw text ends in raw_
        std::string text;     // after the passes
    };
    // Takes back the pieces that no longer fit the passes of the whole text `whole`.
    std::size_t _keep(const std::string& whole);
    // The pieces' texts joined, the first `n`.
    std::string _joined(std::size_t n) const;
    // Where the held words begin that must stay held: an offset into raw_.
    std::size_t _hold_from(std::size_t from) const;

    std::vector<std::string> heard_;
    Passes passes_;
    std::vector<std::string> address_words_;
    std::string raw_;  // every text so far joined with one space, trimmed at the front
    std::vector<Handed> handed_;
};

}  // namespace vocarra
