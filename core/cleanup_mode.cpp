#include "core/cleanup_mode.h"

#include <algorithm>

#include "core/ascii.h"

namespace vocarra {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii::lower(x) == ascii::lower(y);
           });
}

}  // namespace

const char* cleanup_mode_text(CleanupMode mode) {
    return mode == CleanupMode::Fast ? "fast" : "best";
}

std::optional<CleanupMode> cleanup_mode_from_text(std::string_view text) {
    for (CleanupMode mode : {CleanupMode::Fast, CleanupMode::Best}) {
        if (equals_ignoring_ascii_case(text, cleanup_mode_text(mode))) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace vocarra
