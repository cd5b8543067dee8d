#pragma once

#include <string>

// Windows only: between the system's UTF-16 and the UTF-8 every other layer speaks.
namespace vocarra {

// `length` wide characters of `text` as UTF-8 (empty for a length of 0 or less).
std::string utf8_of(const wchar_t* text, int length);

// A zero-terminated UTF-8 text as UTF-16.
std::wstring wide_of(const char* text);

}  // namespace vocarra
