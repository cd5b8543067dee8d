// The corrections list, applied entry by entry in list order.
#include <exception>
#include <string>

#include "text/internal/pattern.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

// `heard` as a pattern that matches its characters literally, case-insensitively, where
// neither neighbour is a word character.
std::string literal_pattern(std::string_view heard) {
    std::string pattern = "(?<!\\w)";
    for (char c : heard) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum =
            (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (u < 0x80 && !alnum) {
            pattern += '\\';  // any escaped ASCII punctuation or space stands for itself
        }
        pattern += c;
    }
    return pattern + "(?!\\w)";
}

}  // namespace

std::string apply_replacements(std::string_view text,
                               const std::vector<Replacement>& replacements) {
    std::string t(text);
    for (const auto& entry : replacements) {
        const auto heard = unicode::trim(entry.heard);
        if (heard.empty()) {
            continue;
        }
        try {
            const Pattern pattern(literal_pattern(heard), Pattern::Case::INSENSITIVE);
            if (auto result = pattern.replace_all_literal(t, entry.typed)) {
                t = std::move(*result);
            }
        } catch (const std::exception&) {
            // An entry that cannot be used (not UTF-8, say) is skipped.
        }
    }
    return t;
}

}  // namespace vocarra
