#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vocarra {

// Drafts the next tokens of an answer that mostly copies its input: the last written
// tokens are looked up in the input, and the tokens that follow them there are the draft.
// No model is involved; the caller checks every drafted token against its sampler.
class PromptLookup {
  public:
    // The longest run of written tokens looked up; shorter runs are tried when it is not found.
    static constexpr std::size_t MAX_NGRAM = 3;
    // The shortest run looked up once the answer has more than one token.
    static constexpr std::size_t MIN_NGRAM = 2;

    explicit PromptLookup(std::vector<std::int32_t> source) : source_(std::move(source)) {}

    // Up to `max` tokens that followed the longest tail of `written` (MAX_NGRAM tokens
    // down to two; one only for the answer's first token) found in the source. Among
    // several places with that tail, the first at or after the end of the last accepted
    // draft wins (the answer moves through the input in order), else the first. When the
    // source has no such tail, the answer's own earlier tokens are searched the same way,
    // latest place first (an answer that repeats itself). Empty when nothing is found or
    // `max` is 0.
    //
    // A single matching token is weak evidence: a wrong draft makes the pass dearer for
    // nothing (about 1.65 times one token for three drafts), so after an edit the answer
    // waits one pass for two tokens that match.
    std::vector<std::int32_t> draft(std::span<const std::int32_t> written, std::size_t max);

    // Tells how many tokens of the last draft were kept.
    void accepted(std::size_t n) {
        if (from_source_) {
            cursor_ = last_start_ + n;
        }
    }

  private:
    std::vector<std::int32_t> source_;
    std::size_t cursor_ = 0;      // where the answer is expected to continue in the source
    std::size_t last_start_ = 0;  // where the last draft began in the source
    bool from_source_ = false;    // the last draft came from the source
};

}  // namespace vocarra
