#include "core/utf8.h"

namespace vocarra::utf8 {

namespace {

CodePoint decode_strict(std::string_view text, std::size_t pos) {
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
        if (!is_continuation(b)) {
            return {INVALID, 1};
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        return {INVALID, 1};
    }
    return {c, len};
}

CodePoint decode_shape(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    const std::size_t len = b0 < 0x80           ? 1
                            : (b0 >> 5) == 0x6  ? 2
                            : (b0 >> 4) == 0xE  ? 3
                            : (b0 >> 3) == 0x1E ? 4
                                                : 0;
    if (len == 0 || pos + len > text.size()) {
        return {b0, 1};
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!is_continuation(b)) {
            return {b0, 1};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

}  // namespace

CodePoint decode(std::string_view text, std::size_t pos, Check check) {
    return check == Check::strict ? decode_strict(text, pos) : decode_shape(text, pos);
}

void append(std::string& out, char32_t c) {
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

std::size_t count(std::string_view text, Check check) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += decode(text, i, check).size) {
        ++n;
    }
    return n;
}

bool is_regex_space(char32_t c) {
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

bool is_python_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text, bool (*is_space)(char32_t), Check check) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto cp = decode(text, begin, check);
        if (!is_space(cp.value)) {
            break;
        }
        begin += cp.size;
    }
    // Forwards to the end of the last other character: invalid UTF-8 cannot be read
    // backwards safely.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const auto cp = decode(text, pos, check);
        pos += cp.size;
        if (!is_space(cp.value)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

}  // namespace vocarra::utf8
