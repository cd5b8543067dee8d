#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// The words of a text as the kept-words check compares them: lower-cased, punctuation
// dropped ("What's" -> "whats"), dashes and slashes splitting words.
std::vector<std::string> comparable_words(std::string_view text);

// How many of the dictated words an answer keeps in their order.
struct KeptWords {
    std::size_t kept = 0;
    std::size_t dictated = 0;  // fillers and number words not counted
};

// Counts the dictated words of `raw` (without fillers - um, uh, er, like, you know, ... -
// and without number words, which a cleanup may write as digits) that `answer` keeps in
// order: the longest common subsequence of the two word lists.
KeptWords kept_words(std::string_view raw, std::string_view answer);

}  // namespace vocarra
