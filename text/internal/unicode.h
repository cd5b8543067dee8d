#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Code-point helpers shared by the text passes. Text is UTF-8; a byte that does not start a
// valid sequence counts as one character of its own that is neither white space nor a letter.
namespace vocarra::unicode {

struct CodePoint {
    char32_t value;  // INVALID for a stray byte
    std::size_t size;
};
inline constexpr char32_t INVALID = 0xFFFFFFFF;

// The code point that starts at `pos` (pos < text.size()).
CodePoint decode(std::string_view text, std::size_t pos);

// White space as the regular-expression passes see it (\s with Unicode properties).
bool is_space(char32_t c);

// Leading and trailing white space removed.
std::string_view trim(std::string_view text);

// Splits at runs of white space; no empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

// Every letter lower-cased by the Unicode mapping (invalid bytes kept as they are).
std::string to_lower(std::string_view text);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace vocarra::unicode
