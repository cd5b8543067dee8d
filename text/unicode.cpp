#include <algorithm>
#include <array>
#include <utility>

#include "core/ascii.h"
#include "text/internal/unicode.h"

namespace vocarra::unicode {
namespace {

struct LowerPair {
    char32_t from;
    char32_t to;
};

constexpr LowerPair LOWER[] = {
#include "text/internal/unicode_lower.inc"
};

char32_t lower_of(char32_t c) {
    if (c < 0x80) {
        return static_cast<char32_t>(ascii::lower(static_cast<char>(c)));
    }
    auto it = std::lower_bound(std::begin(LOWER), std::end(LOWER), c,
                               [](const LowerPair& p, char32_t v) { return p.from < v; });
    return (it != std::end(LOWER) && it->from == c) ? it->to : c;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode(text, pos);
        if (is_space(cp.value)) {
            if (start != std::string_view::npos) {
                words.push_back(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += cp.size;
    }
    if (start != std::string_view::npos) {
        words.push_back(text.substr(start));
    }
    return words;
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode(text, pos);
        if (cp.value == INVALID) {
            out += text[pos];
        } else if (cp.value == 0x130) {
            // Capital I with dot above lowers to "i" plus a combining dot above.
            append_utf8(out, 'i');
            append_utf8(out, 0x307);
        } else {
            append_utf8(out, lower_of(cp.value));
        }
        pos += cp.size;
    }
    return out;
}

}  // namespace vocarra::unicode
