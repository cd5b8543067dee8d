// The text rules of each language. To add a language: its words in a table below (and,
// for its spoken addresses, an AddressRules), and the table in TABLES.
#include <algorithm>
#include <array>

#include "text/internal/language_rules.h"
#include "text/internal/rules.h"

namespace vocarra {

namespace {

constexpr std::array<std::string_view, 1> ENGLISH_DOUBLED_FILLERS = {"like"};
constexpr std::array<FixedWord, 1> ENGLISH_FIXED_WORDS = {{{"i", "I"}}};

const AddressRules ENGLISH_ADDRESSES{
    .at = "at",
    .dot = "dot",
    .colon = "colon",
    .slash = "slash",
    .underscore = "underscore",
    .site_triggers = SITE_TRIGGERS,
    .refused = REFUSED,
    .stop = STOP,
};

const TextRules ENGLISH_RULES{
    .code = "en",
    .fillers = FILLERS,
    .doubled_fillers = ENGLISH_DOUBLED_FILLERS,
    .drop_repeated_words = true,
    .no_space_before = U",.!?;:",
    .capitalise_sentences = true,
    .fixed_words = ENGLISH_FIXED_WORDS,
    .final_mark = FinalMark::PERIOD_UNLESS_ENDED,
    .addresses = &ENGLISH_ADDRESSES,
};

const TextRules* const TABLES[] = {&ENGLISH_RULES};

}  // namespace

const TextRules NEUTRAL_RULES{
    .code = "",
    .no_space_before = U",.",
    .final_mark = FinalMark::PERIOD_AFTER_ALPHABET_WORD,
};

const TextRules& text_rules(const Language& language) {
    const auto* const* it =
        std::find_if(std::begin(TABLES), std::end(TABLES),
                     [&](const TextRules* t) { return t->code == language.code; });
    return it == std::end(TABLES) ? NEUTRAL_RULES : **it;
}

}  // namespace vocarra
