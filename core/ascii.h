#pragma once

#include <string>
#include <string_view>

// ASCII-only case changes and white space. Bytes outside ASCII (and so every UTF-8
// sequence) are never changed and never white space.
namespace vocarra::ascii {

constexpr char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = upper(c);
    }
    return out;
}

// White space as C's isspace() in the "C" locale: space, \t, \n, \v, \f, \r.
constexpr bool is_c_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space as JSON knows it: space, \t, \n, \r.
constexpr bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `s` without the bytes `is_space` accepts at either end.
constexpr std::string_view trim(std::string_view s, bool (*is_space)(char)) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace vocarra::ascii
