#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 decoding and encoding, and the two Unicode white-space sets the text passes
// mirror. Text is UTF-8 everywhere; how a byte that is not well-formed UTF-8 reads is
// chosen by each caller (Check).
namespace vocarra::utf8 {

inline constexpr char32_t INVALID = 0xFFFFFFFF;

struct CodePoint {
    char32_t value;
    std::size_t size;  // bytes, at least 1
};

enum class Check {
    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing beyond U+10FFFF.
    // Anything else reads as INVALID, one byte long.
    strict,
    // Any lead byte (0xC0 to 0xF7) followed by its continuation bytes reads as the value
    // they spell, overlong, surrogate or beyond U+10FFFF alike. A byte that starts no such
    // sequence reads as its own value, one byte long.
    shape_only,
};

// The character that starts at `pos` (pos < text.size()).
CodePoint decode(std::string_view text, std::size_t pos, Check check = Check::strict);

// The length a sequence claims from its first byte alone: 4 from 0xF0, 3 from 0xE0, 2
// from 0xC0, else 1 (ASCII, and a continuation byte).
constexpr std::size_t length_from_lead(unsigned char b) {
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// A byte that continues a sequence (10xxxxxx).
constexpr bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Appends the UTF-8 form of `c` (c <= U+10FFFF).
void append(std::string& out, char32_t c);

// The number of characters in `text`, read with `check`.
std::size_t count(std::string_view text, Check check = Check::strict);

// White space as a PCRE2 pattern sees \s with Unicode properties: ASCII 0x09-0x0D and
// the space, and the Unicode spaces and separators with U+180E (not 0x1C-0x1F).
bool is_regex_space(char32_t c);

// White space as Python's str.isspace(), str.split() and str.strip() see it: the ASCII
// separators 0x1C-0x1F count, U+180E does not.
bool is_python_space(char32_t c);

// `text` without the characters `is_space` accepts at either end, read with `check`.
std::string_view trim(std::string_view text, bool (*is_space)(char32_t),
                      Check check = Check::strict);

}  // namespace vocarra::utf8
