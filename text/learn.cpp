// Learning one correction from a text and the user's edited version of it.
#include <string>

#include "text/internal/sequence_matcher.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

constexpr std::size_t MAX_LEARNED_WORDS = 6;

// Periods, commas, exclamation and question marks removed from both ends.
std::string_view strip_marks(std::string_view s) {
    const auto begin = s.find_first_not_of(".,!?");
    if (begin == std::string_view::npos) {
        return {};
    }
    return s.substr(begin, s.find_last_not_of(".,!?") - begin + 1);
}

std::vector<std::string> comparison_keys(const std::vector<std::string_view>& words) {
    std::vector<std::string> keys;
    keys.reserve(words.size());
    for (auto w : words) {
        keys.emplace_back(strip_marks(unicode::to_lower(w)));
    }
    return keys;
}

std::string joined_phrase(const std::vector<std::string_view>& words, std::size_t begin,
                          std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) {
            out += ' ';
        }
        out += words[i];
    }
    return std::string(strip_marks(out));
}

}  // namespace

std::optional<Replacement> learn_from_edit(std::string_view original, std::string_view edited) {
    const auto old_words = unicode::split_words(original);
    const auto new_words = unicode::split_words(edited);
    std::optional<Opcode> change;
    for (const auto& op : opcodes(comparison_keys(old_words), comparison_keys(new_words))) {
        if (op.kind == OpKind::EQUAL) {
            continue;
        }
        if (change || op.kind != OpKind::REPLACE) {
            return std::nullopt;
        }
        change = op;
    }
    if (!change || change->a_end - change->a_begin > MAX_LEARNED_WORDS ||
        change->b_end - change->b_begin > MAX_LEARNED_WORDS) {
        return std::nullopt;
    }
    Replacement learned{joined_phrase(old_words, change->a_begin, change->a_end),
                        joined_phrase(new_words, change->b_begin, change->b_end)};
    if (learned.heard.empty() || learned.typed.empty() ||
        unicode::to_lower(learned.heard) == unicode::to_lower(learned.typed)) {
        return std::nullopt;
    }
    return learned;
}

std::vector<Replacement> with_learned_correction(std::vector<Replacement> list,
                                                 const Replacement& learned) {
    const std::string heard = unicode::to_lower(learned.heard);
    std::erase_if(list, [&](const Replacement& r) { return unicode::to_lower(r.heard) == heard; });
    list.push_back(learned);
    return list;
}

}  // namespace vocarra
