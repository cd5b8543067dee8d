#pragma once

#include <string>
#include <string_view>

#include "core/language.h"

namespace vocarra {

// The kept-language check (docs/cleanup-guard.md, "The kept-language check"): whether a
// model's answer is written in another language than the dictation, which is in
// `language`. Two signs, either enough:
// - the script: the answer's letters in scripts the dictation has none of make at least
//   NEW_SCRIPT_SHARE of them (and NEW_SCRIPT_LETTERS), or a script that made at least
//   that share of the dictation's letters is gone from the answer;
// - the words: the answer has more of another language's profile words (function words and
//   the commonest one-word replies, listed per language) than the dictation had, by at
//   least one, and more of them than of its own language's profile words.
// Returns why ("written in another script", "German words instead of English ones");
// empty when the answer keeps the language.
std::string other_language(std::string_view raw, std::string_view answer, const Language& language);

inline constexpr double NEW_SCRIPT_SHARE = 0.2;
inline constexpr std::size_t NEW_SCRIPT_LETTERS = 2;

}  // namespace vocarra
