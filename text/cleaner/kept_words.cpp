#include "text/cleaner/kept_words.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "text/internal/unicode.h"

namespace vocarra {

namespace {

// Words a cleanup removes or rewrites as it should: spoken fillers, and number words
// (a cleanup may write "twenty five" as "25").
constexpr std::string_view NOT_COUNTED[] = {
    "um",       "umm",     "uh",       "uhm",      "uhh",     "er",      "erm",       "ah",
    "hmm",      "mm",      "like",     "so",       "well",    "zero",    "one",       "two",
    "three",    "four",    "five",     "six",      "seven",   "eight",   "nine",      "ten",
    "eleven",   "twelve",  "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen", "twenty",  "thirty",   "forty",    "fifty",   "sixty",   "seventy",   "eighty",
    "ninety",   "hundred", "thousand", "million",  "billion",
};

// Two-word fillers, dropped as a pair.
constexpr std::array<std::array<std::string_view, 2>, 2> NOT_COUNTED_PAIRS = {{
    {"you", "know"},
    {"i", "mean"},
}};

bool splits_words(char32_t c) {
    return c == '-' || c == '/' || c == 0x2013 || c == 0x2014;  // en and em dash
}

// ASCII punctuation and the general-punctuation block (curly quotes, ellipsis, ...).
bool is_punctuation(char32_t c) {
    if (c < 0x80) {
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    return (c >= 0x2000 && c <= 0x206F) || c == 0xA1 || c == 0xBF || c == 0xAB || c == 0xBB;
}

std::size_t common_subsequence(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
    // One row of the classic table at a time.
    std::vector<std::size_t> prev(b.size() + 1, 0), row(b.size() + 1, 0);
    for (const auto& word : a) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            row[j + 1] = word == b[j] ? prev[j] + 1 : std::max(prev[j + 1], row[j]);
        }
        std::swap(prev, row);
    }
    return prev[b.size()];
}

std::vector<std::string> dictated_words(std::string_view raw) {
    const auto all = comparable_words(raw);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool pair =
            i + 1 < all.size() &&
            std::any_of(NOT_COUNTED_PAIRS.begin(), NOT_COUNTED_PAIRS.end(),
                        [&](const auto& p) { return all[i] == p[0] && all[i + 1] == p[1]; });
        if (pair) {
            ++i;
            continue;
        }
        if (std::find(std::begin(NOT_COUNTED), std::end(NOT_COUNTED), all[i]) ==
            std::end(NOT_COUNTED)) {
            out.push_back(all[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> comparable_words(std::string_view text) {
    std::vector<std::string> words;
    for (const std::string_view piece : unicode::split_words(text)) {
        const std::string lower = unicode::to_lower(piece);
        std::string word;
        for (std::size_t i = 0; i < lower.size();) {
            const auto cp = unicode::decode(lower, i);
            if (splits_words(cp.value)) {
                if (!word.empty()) {
                    words.push_back(std::move(word));
                    word.clear();
                }
            } else if (cp.value == unicode::INVALID || !is_punctuation(cp.value)) {
                word.append(lower, i, cp.size);
            }
            i += cp.size;
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

KeptWords kept_words(std::string_view raw, std::string_view answer) {
    const auto dictated = dictated_words(raw);
    return {common_subsequence(dictated, comparable_words(answer)), dictated.size()};
}

}  // namespace vocarra
