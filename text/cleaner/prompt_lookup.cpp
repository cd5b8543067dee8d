#include "text/cleaner/prompt_lookup.h"

#include <algorithm>
#include <optional>

namespace vocarra {

std::vector<std::int32_t> PromptLookup::draft(std::span<const std::int32_t> written,
                                              std::size_t max) {
    if (max == 0 || written.empty()) {
        return {};
    }
    const std::size_t min_n = written.size() == 1 ? 1 : MIN_NGRAM;
    for (std::size_t n = std::min(MAX_NGRAM, written.size()); n >= min_n; --n) {
        const auto tail = written.last(n);
        std::optional<std::size_t> first, at_cursor;
        // A match must leave at least one token after it to draft.
        for (std::size_t i = 0; i + n < source_.size(); ++i) {
            if (!std::equal(tail.begin(), tail.end(), source_.begin() + i)) {
                continue;
            }
            if (!first) {
                first = i;
            }
            if (i + n >= cursor_) {
                at_cursor = i;
                break;
            }
        }
        if (!first) {
            continue;
        }
        const std::size_t start = at_cursor.value_or(*first) + n;
        last_start_ = start;
        from_source_ = true;
        const std::size_t count = std::min(max, source_.size() - start);
        return {source_.begin() + start, source_.begin() + start + count};
    }
    from_source_ = false;
    // The answer's own tokens: a tail seen before, latest first, not the tail itself.
    for (std::size_t n = std::min(MAX_NGRAM, written.size() - 1); n >= MIN_NGRAM; --n) {
        const auto tail = written.last(n);
        for (std::size_t i = written.size() - n; i-- > 0;) {
            if (std::equal(tail.begin(), tail.end(), written.begin() + i)) {
                const std::size_t start = i + n;
                const std::size_t count = std::min(max, written.size() - start);
                return {written.begin() + start, written.begin() + start + count};
            }
        }
    }
    return {};
}

}  // namespace vocarra
