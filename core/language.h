#pragma once

#include <string>

namespace vocarra {

// A spoken language, by the code the speech model names it with ("en", "de", "fr").
// Each dictation has one; the text rules and the cleanup are told it.
struct Language {
    std::string code;
    bool operator==(const Language&) const = default;
};

// The language of every dictation until the user chooses others.
inline const Language ENGLISH{"en"};

}  // namespace vocarra
