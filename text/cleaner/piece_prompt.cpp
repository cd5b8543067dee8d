#include "text/cleaner/piece_prompt.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/utf8.h"

namespace vocarra {

namespace {

// The byte offset where the last `n` code points of `s` start.
std::size_t last_chars_start(std::string_view s, std::size_t n) {
    std::size_t i = s.size();
    std::size_t count = 0;
    while (i > 0 && count < n) {
        --i;
        while (i > 0 && utf8::is_continuation(static_cast<unsigned char>(s[i]))) {
            --i;
        }
        ++count;
    }
    return i;
}

bool ends_sentence(char c) {
    return c == '.' || c == '!' || c == '?';
}

}  // namespace

std::string piece_context(std::string_view cleaned_before) {
    std::string_view text = ascii::trim(cleaned_before, ascii::is_c_space);
    const std::size_t start = last_chars_start(text, PIECE_CONTEXT_CHARS);
    if (start == 0) {
        return std::string(text);
    }
    std::string_view tail = text.substr(start);
    // The first sentence that starts inside the window; else the first whole word.
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if (ends_sentence(tail[i]) && ascii::is_c_space(tail[i + 1])) {
            std::string_view rest = ascii::trim(tail.substr(i + 1), ascii::is_c_space);
            if (!rest.empty()) {
                return std::string(rest);
            }
        }
    }
    const std::size_t space = tail.find_first_of(" \t\n\r");
    if (space != std::string_view::npos) {
        std::string_view rest = ascii::trim(tail.substr(space), ascii::is_c_space);
        if (!rest.empty()) {
            return std::string(rest);
        }
    }
    return std::string(ascii::trim(tail, ascii::is_c_space));
}

std::size_t first_piece_shown(std::size_t before) {
    if (before < PIECE_TURNS_KEPT + PIECE_TURNS_STEP) {
        return 0;
    }
    return (before - PIECE_TURNS_KEPT) / PIECE_TURNS_STEP * PIECE_TURNS_STEP;
}

constexpr std::string_view CONTINUATION_HEAD =
    "Next part of the same dictation (clean up only this part, do not repeat the text "
    "before):\n";

std::string piece_user_message(std::string_view piece, bool continues) {
    if (!continues) {
        return std::string(piece);
    }
    std::string out(CONTINUATION_HEAD);
    out += piece;
    return out;
}

std::string_view piece_of_user_message(std::string_view user) {
    if (user.substr(0, CONTINUATION_HEAD.size()) != CONTINUATION_HEAD) {
        return user;
    }
    return user.substr(CONTINUATION_HEAD.size());
}

std::string drop_repeated_context(std::string_view answer, std::string_view context) {
    std::string_view a = ascii::trim(answer, ascii::is_c_space);
    if (context.empty() || a.size() < context.size()) {
        return std::string(answer);
    }
    const bool same = std::equal(context.begin(), context.end(), a.begin(),
                                 [](char x, char y) { return ascii::lower(x) == ascii::lower(y); });
    if (!same) {
        return std::string(answer);
    }
    return std::string(ascii::trim(a.substr(context.size()), ascii::is_c_space));
}

}  // namespace vocarra
