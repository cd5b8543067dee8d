#pragma once

// Small text helpers of the engine (hotkey texts and dictation texts).

#include <string>
#include <string_view>

namespace vocarra::engine_text {

inline constexpr std::string_view SPACE = " \t\n\r\f\v";

// Without white space at either end.
inline std::string trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(SPACE);
    if (b == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(b, s.find_last_not_of(SPACE) - b + 1));
}

// ASCII letters changed case; other bytes (and so every UTF-8 sequence) kept.
inline std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

inline std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace vocarra::engine_text
