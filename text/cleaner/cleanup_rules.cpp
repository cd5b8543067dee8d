#include "text/cleaner/cleanup_rules.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text/cleaner/kept_words.h"
#include "text/cleaner/local_cleaner.h"

namespace vocarra {

namespace {

constexpr std::size_t VOCAB_LINE_ENTRIES = 40;

// One decoded character: its code point and its length in bytes. A byte that does not
// start a valid sequence decodes as itself with length 1.
struct Decoded {
    char32_t cp;
    std::size_t len;
};

Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80           ? 1
                      : (b0 >> 5) == 0x6  ? 2
                      : (b0 >> 4) == 0xE  ? 3
                      : (b0 >> 3) == 0x1E ? 4
                                          : 0;
    if (len == 0 || i + len > s.size()) {
        return {b0, 1};
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return {b0, 1};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// White space as the str.split()/str.strip() family knows it.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto d = decode(s, begin);
        if (!is_space(d.cp)) {
            break;
        }
        begin += d.len;
    }
    // Scan forwards to find the end of the last non-space character (UTF-8 cannot be
    // decoded backwards safely when it may be invalid).
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const auto d = decode(s, i);
        i += d.len;
        if (!is_space(d.cp)) {
            end = i;
        }
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::string cleanup_system_message(const std::vector<std::string>& vocab) {
    std::string msg(CLEANUP_INSTRUCTIONS);
    if (!vocab.empty()) {
        msg += "\n- Keep these names/emails/websites EXACTLY as written: ";
        const std::size_t n = std::min(vocab.size(), VOCAB_LINE_ENTRIES);
        for (std::size_t i = 0; i < n; ++i) {
            msg += (i ? ", " : "");
            msg += vocab[i];
        }
    }
    return msg;
}

int cleanup_token_limit(std::string_view raw) {
    const std::size_t words = count_words(raw);
    // floor(words * 2.5) without floating point: words * 5 / 2.
    const std::size_t limit = words * 5 / 2 + 32;
    return static_cast<int>(std::max<std::size_t>(64, std::min<std::size_t>(limit, 1 << 30)));
}

std::string tidy_answer(std::string_view answer) {
    std::string_view s = strip_space(answer);
    while (!s.empty() && s.front() == '"') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == '"') {
        s.remove_suffix(1);
    }
    return std::string(strip_space(s));
}

CheckedAnswer check_answer(std::string_view raw, std::string_view answer) {
    CheckedAnswer out;
    out.text = tidy_answer(answer);
    if (out.text.empty()) {
        out.verdict = AnswerVerdict::empty;
    } else if (count_code_points(out.text) > 2 * count_code_points(raw) + 40) {
        out.verdict = AnswerVerdict::too_long;
    } else if (const KeptWords k = kept_words(raw, out.text);
               k.dictated - k.kept >= MIN_LOST_WORDS_TO_REJECT &&
               static_cast<double>(k.kept) <
                   MIN_KEPT_WORDS_SHARE * static_cast<double>(k.dictated)) {
        out.verdict = AnswerVerdict::lost_words;
        out.reason =
            "kept " + std::to_string(k.kept) + " of " + std::to_string(k.dictated) + " words";
    }
    return out;
}

std::optional<std::string> usable_answer(std::string_view raw, std::string_view answer) {
    CheckedAnswer checked = check_answer(raw, answer);
    if (checked.verdict != AnswerVerdict::usable) {
        return std::nullopt;
    }
    return std::move(checked.text);
}

int cleaner_thread_count(std::optional<unsigned> processors) {
    const unsigned n = processors.value_or(0) == 0 ? 4 : *processors;
    return static_cast<int>(std::max(2u, n / 2));
}

void drop_cut_character(std::string& s) {
    std::size_t i = s.size();
    int back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) {
        return;
    }
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xC0 && back < need) {
        s.resize(i - 1);
    }
}

void drop_invalid_utf8(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode(s, i);
        const bool ok = d.len == 1   ? d.cp < 0x80
                        : d.len == 2 ? d.cp >= 0x80
                        : d.len == 3 ? d.cp >= 0x800 && (d.cp < 0xD800 || d.cp > 0xDFFF)
                                     : d.cp >= 0x10000 && d.cp <= 0x10FFFF;
        if (ok) {
            out.append(s, i, d.len);
        }
        i += d.len;
    }
    s = std::move(out);
}

std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += decode(s, i).len) {
        ++n;
    }
    return n;
}

std::size_t count_words(std::string_view s) {
    std::size_t n = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode(s, i);
        i += d.len;
        const bool space = is_space(d.cp);
        if (!space && !in_word) {
            ++n;
        }
        in_word = !space;
    }
    return n;
}

}  // namespace vocarra
