#include <algorithm>
#include <array>
#include <utility>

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
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    auto it = std::lower_bound(std::begin(LOWER), std::end(LOWER), c,
                               [](const LowerPair& p, char32_t v) { return p.from < v; });
    return (it != std::end(LOWER) && it->from == c) ? it->to : c;
}

}  // namespace

CodePoint decode(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {INVALID, 1};
    }
    if (pos + len > text.size()) {
        return {INVALID, 1};
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return {INVALID, 1};
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        return {INVALID, 1};
    }
    return {c, len};
}

bool is_space(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x180E:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto cp = decode(text, begin);
        if (!is_space(cp.value)) {
            break;
        }
        begin += cp.size;
    }
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const auto cp = decode(text, pos);
        pos += cp.size;
        if (!is_space(cp.value)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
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
