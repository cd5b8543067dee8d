#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

// Code-point helpers shared by the text passes. Text is UTF-8; a byte that does not start a
// valid sequence counts as one character of its own that is neither white space nor a letter.
namespace vocarra::unicode {

using utf8::CodePoint;  // value INVALID for a stray byte
using utf8::INVALID;

// The code point that starts at `pos` (pos < text.size()).
inline CodePoint decode(std::string_view text, std::size_t pos) {
    return utf8::decode(text, pos, utf8::Check::strict);
}

// White space as the regular-expression passes see it (\s with Unicode properties).
inline bool is_space(char32_t c) {
    return utf8::is_regex_space(c);
}

// Leading and trailing white space removed.
inline std::string_view trim(std::string_view text) {
    return utf8::trim(text, utf8::is_regex_space, utf8::Check::strict);
}

// Splits at runs of white space; no empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

// Every letter lower-cased by the Unicode mapping (invalid bytes kept as they are).
std::string to_lower(std::string_view text);

// Appends the UTF-8 form of `c`.
inline void append_utf8(std::string& out, char32_t c) {
    utf8::append(out, c);
}

}  // namespace vocarra::unicode
