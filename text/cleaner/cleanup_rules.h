#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace vocarra {

// The system message: CLEANUP_INSTRUCTIONS, then for a dictation in another language than
// English the line that keeps its language (kept_language_line), then the vocabulary line
// when `vocab` holds entries (its first 40, in order).
std::string cleanup_system_message(const std::vector<std::string>& vocab,
                                   const Language& language = ENGLISH);

// The instruction that the cleaned text stays in `language`, naming it.
std::string kept_language_line(const Language& language);

// The most tokens one cleanup may generate: max(64, floor(words * 2.5) + 32).
int cleanup_token_limit(std::string_view raw);

// The model's answer without white space at its ends, then without double quotes at its
// ends, then without white space at its ends again.
std::string tidy_answer(std::string_view answer);

// What the guards make of a model's answer.
enum class AnswerVerdict {
    usable,
    empty,           // nothing left after tidying
    too_long,        // more than 2 * len(raw) + 40 characters
    lost_words,      // answered, carried out, summarised, translated or added to what was dictated
    other_language,  // in another language than the dictation (kept_language.h)
};

struct CheckedAnswer {
    AnswerVerdict verdict = AnswerVerdict::usable;
    std::string text;    // the tidied answer
    std::string reason;  // for lost_words and other_language, which rule it broke
                         // ("kept 3 of 9 words")
};

// The kept-words guard (docs/cleanup-guard.md), on the comparison of kept_words(). An
// answer keeps the dictation when it keeps at least this share of the dictated words in
// order (fillers, number words and words a self-correction took back not counted)...
inline constexpr double MIN_KEPT_WORDS_SHARE = 0.6;
// ...or loses fewer than this many of them: a one-word change of a short dictation
// ("ok" -> "Okay.") is a cleanup, not an answer;
inline constexpr std::size_t MIN_LOST_WORDS_TO_REJECT = 2;
// when every dictated sentence of at least this many words keeps at least half of them;
inline constexpr std::size_t MIN_SENTENCE_WORDS = 3;
// when it adds no greeting or sign-off and at most this many words before its first kept
// word and after its last;
inline constexpr std::size_t MAX_ADDED_AT_ENDS = 1;
// and when it adds at most this many words in all, or this share of the counted dictated
// words where that is more.
inline constexpr std::size_t MAX_ADDED_WORDS = 2;
inline constexpr double MAX_ADDED_SHARE = 0.15;

// The guards on an answer to a dictation in `language`, in order: empty after tidying, too
// long, the kept-words rules above (the first one broken is the reason), then the
// kept-language check. The one home of these rules.
CheckedAnswer check_answer(std::string_view raw, std::string_view answer,
                           const Language& language = ENGLISH);

// The tidied answer when check_answer finds it usable, otherwise nothing (the caller
// falls back).
std::optional<std::string> usable_answer(std::string_view raw, std::string_view answer,
                                         const Language& language = ENGLISH);

// Threads for the model: max(2, processors / 2); unknown (nullopt or 0) counts as 4.
int cleaner_thread_count(std::optional<unsigned> processors);

// Unicode helpers on UTF-8 text (a byte that is not valid UTF-8 counts as one character).
std::size_t count_code_points(std::string_view s);
std::size_t count_words(std::string_view s);
// Drops an incomplete UTF-8 sequence at the end (a token limit can cut a character whose
// bytes are spread over several tokens).
void drop_cut_character(std::string& s);
// Drops every byte that is not part of a well-formed UTF-8 sequence (a sampled token can
// be half of a character, and the text must stay valid for the paste and the JSON files).
void drop_invalid_utf8(std::string& s);

}  // namespace vocarra
