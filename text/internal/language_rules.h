#pragma once

#include <span>
#include <string_view>

#include "core/language.h"

// The text rules of each language, as data: a table per language, found by the language's
// code. A language without a table gets the language-neutral rules only (NEUTRAL_RULES).
// docs/languages.md, "Text rules", says which rule is which and how a table is added.
namespace vocarra {

// The spoken words of the address passes in one language (matched case-insensitively
// between word boundaries). The top-level domains are the same in every language (TLDS).
struct AddressRules {
    std::string_view at;  // "mira at acme dot com"
    std::string_view dot;
    std::string_view colon;  // "https colon slash slash"
    std::string_view slash;
    std::string_view underscore;
    // Phrases after which a spoken web address is expected, tried in this order.
    std::span<const std::string_view> site_triggers;
    // Words that never stand inside the domain part (but as its last word).
    std::span<const std::string_view> refused;
    // Words that may stand in front of a spoken e-mail address without belonging to it
    // (lower-case).
    std::span<const std::string_view> stop;
};

// A word always written one way where it stands alone ("i" -> "I"), matched as written.
struct FixedWord {
    std::string_view heard;
    std::string_view written;
};

// How the quick cleanup ends a text.
enum class FinalMark {
    // A "." unless the text ends in . ! ? (any script, any last character).
    PERIOD_UNLESS_ENDED,
    // A "." only after a letter or digit, and only when every letter of the text is of an
    // alphabet that ends sentences with "." (Latin, Greek, Cyrillic): never after "。",
    // a quote or a bracket, never in a Chinese, Japanese, Thai, Hindi, ... text.
    PERIOD_AFTER_ALPHABET_WORD,
};

struct TextRules {
    std::string_view code;  // the language's code, as Language::code
    // The quick cleanup's passes, in their order.
    // Filler forms removed (pattern fragments, case-insensitive, between word boundaries,
    // tried in this order).
    std::span<const std::string_view> fillers = {};
    // Words one of which goes where the word is said twice ("like, like" -> "like").
    std::span<const std::string_view> doubled_fillers = {};
    // A word said twice or more in a row is written once ("the the" -> "the").
    bool drop_repeated_words = false;
    // The marks white space in front of which is removed.
    std::u32string_view no_space_before = {};
    // An ASCII lower-case letter at the start or after . ! ? and white space is capitalised.
    bool capitalise_sentences = false;
    std::span<const FixedWord> fixed_words = {};
    FinalMark final_mark = FinalMark::PERIOD_AFTER_ALPHABET_WORD;
    // The spoken-address passes; none when null.
    const AddressRules* addresses = nullptr;
};

// What every language gets: the rules that hold whatever the language.
extern const TextRules NEUTRAL_RULES;

// The table of `language`, or NEUTRAL_RULES when it has none.
const TextRules& text_rules(const Language& language);

}  // namespace vocarra
