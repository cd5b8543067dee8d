#pragma once

#include <span>
#include <string>
#include <vector>

namespace vocarra {

// Hot words for the decoder: token sequences whose tokens get a logit bonus.
//
// The first token of every word gets a small bonus, enough to tip a close call between
// similar-sounding words. Once the decoded text ends with the first tokens of a word, its
// next token gets a large bonus, so a word that has been started is spelled the way the
// vocabulary spells it. A large bonus on every token at every step would make the
// decoder write vocabulary words it did not hear; a plain initial prompt alone does not
// reliably fix the spelling of rare names, which is what the vocabulary is for.
class HotWords {
  public:
    static constexpr float START_BONUS = 1.0f;
    static constexpr float CONTINUE_BONUS = 4.0f;
    static constexpr std::size_t MAX_TOKENS = 16;  // longer entries are left out

    HotWords() = default;
    explicit HotWords(std::vector<std::vector<int>> words);

    bool empty() const { return words_.empty(); }
    // Adds the bonuses for the token after `decoded` to `logits`. Tokens that decoding
    // rules have ruled out (-inf) stay ruled out.
    void apply(std::span<const int> decoded, std::span<float> logits) const;

  private:
    std::vector<std::vector<int>> words_;
};

// The entries of a vocabulary hint ("a, b, c"): split at commas, trimmed, blanks dropped.
std::vector<std::string> hint_entries(const std::string& hint);

}  // namespace vocarra
