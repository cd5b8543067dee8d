#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace vocarra {

// Quick rule-based tidy-up of a dictated text.
std::string fast_cleanup(std::string_view text);

// Spoken e-mail and web addresses written out ("john at gmail dot com" -> "john@gmail.com").
std::string fix_spoken_addresses(std::string_view text);

// The corrections list applied in order; never fails.
std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements);

// The one correction (heard, typed) that turns `original` into `edited`, if there is one.
std::optional<Replacement> learn_from_edit(std::string_view original, std::string_view edited);

// The corrections list with a learned correction added at its end, in place of every
// earlier one for the same heard words (letter case aside, by the Unicode mapping).
std::vector<Replacement> with_learned_correction(std::vector<Replacement> list,
                                                 const Replacement& learned);

}  // namespace vocarra
