#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// The system message: CLEANUP_INSTRUCTIONS, plus the vocabulary line when `vocab` holds
// entries (its first 40, in order).
std::string cleanup_system_message(const std::vector<std::string>& vocab);

// The most tokens one cleanup may generate: max(64, floor(words * 2.5) + 32).
int cleanup_token_limit(std::string_view raw);

// The model's answer without white space at its ends, then without double quotes at its
// ends, then without white space at its ends again.
std::string tidy_answer(std::string_view answer);

// The tidied answer when it is usable for `raw`: not empty and at most
// 2 * len(raw) + 40 characters. Otherwise nothing (the caller falls back).
std::optional<std::string> usable_answer(std::string_view raw, std::string_view answer);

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
