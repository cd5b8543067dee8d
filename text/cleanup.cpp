// Quick rule-based cleanup: ten passes in a fixed order, each as the language's table says.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "text/internal/language_rules.h"
#include "text/internal/pattern.h"
#include "text/internal/script.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

using unicode::decode;
using unicode::is_space;

// The quick cleanup's patterns for one language's table; a pass whose table entry is empty
// has none.
struct CleanupPatterns {
    std::optional<Pattern> fillers;
    std::optional<Pattern> doubled_filler;
    std::optional<Pattern> repeated_word;
    std::optional<Pattern> fixed_word;

    static std::string alternatives(std::span<const std::string_view> forms) {
        std::string out;
        for (auto form : forms) {
            if (!out.empty()) {
                out += '|';
            }
            out += form;
        }
        return out;
    }

    static std::string fixed_alternatives(std::span<const FixedWord> words) {
        std::string out;
        for (const FixedWord& w : words) {
            out += out.empty() ? "" : "|";
            out += w.heard;
        }
        return out;
    }

    explicit CleanupPatterns(const TextRules& rules) {
        if (!rules.fillers.empty()) {
            fillers.emplace("\\b(?:" + alternatives(rules.fillers) + ")\\b[,.]?\\s*",
                            Pattern::Case::INSENSITIVE);
        }
        if (!rules.doubled_fillers.empty()) {
            doubled_filler.emplace(
                "\\b(" + alternatives(rules.doubled_fillers) + "),?\\s+(?=\\1\\b)",
                Pattern::Case::INSENSITIVE);
        }
        if (rules.drop_repeated_words) {
            repeated_word.emplace(R"(\b([\w']{1,256}+)(?:\s+\1\b)+)", Pattern::Case::INSENSITIVE);
        }
        if (!rules.fixed_words.empty()) {
            fixed_word.emplace("\\b(?:" + fixed_alternatives(rules.fixed_words) + ")\\b",
                               Pattern::Case::SENSITIVE);
        }
    }
};

// The patterns of each table, made at its first use.
const CleanupPatterns& patterns(const TextRules& rules) {
    static std::mutex mutex;
    static std::map<const TextRules*, std::unique_ptr<const CleanupPatterns>> made;
    std::lock_guard guard(mutex);
    auto& p = made[&rules];
    if (!p) {
        p = std::make_unique<const CleanupPatterns>(rules);
    }
    return *p;
}

bool is_mark(char32_t c, std::u32string_view marks) {
    return marks.find(c) != std::u32string_view::npos;
}

// Runs of white space in front of the marks are removed.
std::string drop_space_before_punctuation(std::string_view text, std::u32string_view marks) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto cp = decode(text, pos);
        if (!is_space(cp.value)) {
            out.append(text, pos, cp.size);
            pos += cp.size;
            continue;
        }
        const std::size_t run = pos;
        while (pos < text.size() && is_space((cp = decode(text, pos)).value)) {
            pos += cp.size;
        }
        const bool before_mark = pos < text.size() && is_mark(decode(text, pos).value, marks);
        if (!before_mark) {
            out.append(text, run, pos - run);
        }
    }
    return out;
}

// Runs of two or more white-space characters become one space; single ones stay.
std::string collapse_space_runs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto cp = decode(text, pos);
        if (!is_space(cp.value)) {
            out.append(text, pos, cp.size);
            pos += cp.size;
            continue;
        }
        const std::size_t run = pos;
        int count = 0;
        while (pos < text.size() && is_space((cp = decode(text, pos)).value)) {
            pos += cp.size;
            ++count;
        }
        if (count >= 2) {
            out += ' ';
        } else {
            out.append(text, run, pos - run);
        }
    }
    return out;
}

// Commas, periods, semicolons, colons and white space at the very start go.
std::string_view drop_leading_punctuation(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decode(text, pos);
        if (!is_space(cp.value) && !is_mark(cp.value, U",.;:")) {
            break;
        }
        pos += cp.size;
    }
    return text.substr(pos);
}

// An ASCII lower-case letter that starts the text, or follows . ! ? and white space,
// becomes upper-case.
void capitalise_sentences(std::string& text) {
    enum class After { OTHER, MARK, MARK_SPACE } state = After::OTHER;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decode(text, pos);
        if (cp.value >= 'a' && cp.value <= 'z' && (pos == 0 || state == After::MARK_SPACE)) {
            text[pos] = static_cast<char>(text[pos] - 'a' + 'A');
            state = After::OTHER;
        } else if (is_mark(cp.value, U".!?")) {
            state = After::MARK;
        } else if (is_space(cp.value) && state != After::OTHER) {
            state = After::MARK_SPACE;
        } else {
            state = After::OTHER;
        }
        pos += cp.size;
    }
}

// A "." after a letter or digit of a text whose letters are all of the alphabets that end
// sentences with one.
bool wants_period_after_alphabet_word(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t last = text.size() - 1;
    while (last > 0 && utf8::is_continuation(static_cast<unsigned char>(text[last]))) {
        --last;
    }
    const char32_t c = decode(text, last).value;
    const script::Script s = script::of(c);
    if (!(c >= '0' && c <= '9') && !script::ends_sentences_with_period(s)) {
        return false;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode(text, pos);
        const script::Script letter = script::of(cp.value);
        if (letter != script::Script::NONE && !script::ends_sentences_with_period(letter)) {
            return false;
        }
        pos += cp.size;
    }
    return true;
}

}  // namespace

std::string fast_cleanup(std::string_view text, const Language& language) {
    const TextRules& rules = text_rules(language);
    const auto& p = patterns(rules);
    std::string t = " ";
    t += unicode::trim(text);
    t += ' ';

    const auto to_space = [](const MatchView&, std::string& out) { out += ' '; };
    if (p.fillers) {
        apply_pass(*p.fillers, t, to_space);
    }
    if (p.doubled_filler) {
        apply_pass(*p.doubled_filler, t, to_space);
    }
    if (p.repeated_word) {
        apply_pass(*p.repeated_word, t,
                   [](const MatchView& m, std::string& out) { out += m.group(1); });
    }
    t = drop_space_before_punctuation(t, rules.no_space_before);
    t = std::string(unicode::trim(collapse_space_runs(t)));
    t = std::string(drop_leading_punctuation(t));
    if (rules.capitalise_sentences) {
        capitalise_sentences(t);
    }
    if (p.fixed_word) {
        apply_pass(*p.fixed_word, t, [&](const MatchView& m, std::string& out) {
            for (const FixedWord& w : rules.fixed_words) {
                if (m.group(0) == w.heard) {
                    out += w.written;
                    return;
                }
            }
            out += m.group(0);
        });
    }

    switch (rules.final_mark) {
        case FinalMark::PERIOD_UNLESS_ENDED:
            if (!t.empty() && !is_mark(static_cast<unsigned char>(t.back()), U".!?")) {
                t += '.';
            }
            break;
        case FinalMark::PERIOD_AFTER_ALPHABET_WORD:
            if (wants_period_after_alphabet_word(t)) {
                t += '.';
            }
            break;
    }
    return t;
}

}  // namespace vocarra
