// Quick rule-based cleanup: ten passes in a fixed order.
#include <string>

#include "text/internal/pattern.h"
#include "text/internal/rules.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

using unicode::decode;
using unicode::is_space;

struct CleanupPatterns {
    Pattern fillers;
    Pattern doubled_like;
    Pattern repeated_word;
    Pattern pronoun;

    static std::string filler_pattern() {
        std::string alternatives;
        for (auto form : FILLERS) {
            if (!alternatives.empty()) {
                alternatives += '|';
            }
            alternatives += form;
        }
        return "\\b(?:" + alternatives + ")\\b[,.]?\\s*";
    }

    CleanupPatterns()
        : fillers(filler_pattern(), Pattern::Case::INSENSITIVE),
          doubled_like(R"(\blike,?\s+(?=like\b))", Pattern::Case::INSENSITIVE),
          repeated_word(R"(\b([\w']{1,256}+)(?:\s+\1\b)+)", Pattern::Case::INSENSITIVE),
          pronoun(R"(\bi\b)", Pattern::Case::SENSITIVE) {}
};

const CleanupPatterns& patterns() {
    static const CleanupPatterns p;
    return p;
}

bool is_mark(char32_t c, std::u32string_view marks) {
    return marks.find(c) != std::u32string_view::npos;
}

// Runs of white space in front of , . ! ? ; : are removed.
std::string drop_space_before_punctuation(std::string_view text) {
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
        const bool before_mark = pos < text.size() && is_mark(decode(text, pos).value, U",.!?;:");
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

}  // namespace

std::string fast_cleanup(std::string_view text) {
    const auto& p = patterns();
    std::string t = " ";
    t += unicode::trim(text);
    t += ' ';

    apply_pass(p.fillers, t, [](const MatchView&, std::string& out) { out += ' '; });
    apply_pass(p.doubled_like, t, [](const MatchView&, std::string& out) { out += ' '; });
    apply_pass(p.repeated_word, t, [](const MatchView& m, std::string& out) { out += m.group(1); });
    t = drop_space_before_punctuation(t);
    t = std::string(unicode::trim(collapse_space_runs(t)));
    t = std::string(drop_leading_punctuation(t));
    capitalise_sentences(t);
    apply_pass(p.pronoun, t, [](const MatchView&, std::string& out) { out += 'I'; });

    if (!t.empty() && !is_mark(static_cast<unsigned char>(t.back()), U".!?")) {
        t += '.';
    }
    return t;
}

}  // namespace vocarra
