#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "core/types.h"

namespace vocarra {

// Quick rule-based tidy-up of a dictated text, by the rules of its language (the
// language-neutral ones for a language without a table of its own).
std::string fast_cleanup(std::string_view text, const Language& language = ENGLISH);

// Spoken e-mail and web addresses written out ("john at gmail dot com" -> "john@gmail.com"),
// in the languages whose spoken words for them are known; the text as it is in others.
std::string fix_spoken_addresses(std::string_view text, const Language& language = ENGLISH);

// The words the address passes of `language` turn on (lower-case); none when it has no
// address passes. A text whose last words are not near one of them cannot become part
// of an address when more text follows.
std::vector<std::string> spoken_address_words(const Language& language);

// The English name of a language ("German" for "de"); the code itself when unknown.
std::string language_name(const Language& language);

// The corrections list applied in order; never fails.
std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements);

// The one correction (heard, typed) that turns `original` into `edited`, if there is one.
std::optional<Replacement> learn_from_edit(std::string_view original, std::string_view edited);

// The corrections list with a learned correction added at its end, in place of every
// earlier one for the same heard words (letter case aside, by the Unicode mapping).
std::vector<Replacement> with_learned_correction(std::vector<Replacement> list,
                                                 const Replacement& learned);

}  // namespace vocarra
