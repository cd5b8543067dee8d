#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace vocarra {

// The sample person, firm, address and site of the Words page.
inline constexpr std::string_view VOCAB_EXAMPLE =
    "e.g.  Marisol Quenby\n"
    "        Quenby Lantern Works Ltd\n"
    "        marisol@quenbylantern.com\n"
    "        quenbylantern.com";
inline constexpr std::string_view CORRECTIONS_EXAMPLE =
    "e.g.  marisol quenby => Marisol Quenby\n"
    "        quenby lantern works => Quenby Lantern Works";
inline constexpr std::string_view WORDS_TIP =
    "Tip: emails and websites are handled automatically - say 'marisol at quenbylantern dot com' "
    "and it types marisol@quenbylantern.com.";

// One entry a line.
std::string vocab_box_text(const std::vector<std::string>& vocab);
// "{HEARD} => {TYPED}" a line.
std::string corrections_box_text(const std::vector<Replacement>& replacements);

struct WordLists {
    std::vector<std::string> vocab;
    std::vector<Replacement> replacements;
};

// The two boxes read back: trimmed non-blank vocabulary lines; correction lines split at
// the first "=>", both sides trimmed, lines without "=>" or with an empty heard side left
// out (an empty typed side is kept).
WordLists parse_word_boxes(std::string_view vocab_text, std::string_view corrections_text);

}  // namespace vocarra
