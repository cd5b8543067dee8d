#include "engine/whisper/hot_words.h"

#include <algorithm>
#include <cmath>

#include "core/ascii.h"

namespace vocarra {

HotWords::HotWords(std::vector<std::vector<int>> words) {
    for (auto& w : words) {
        if (!w.empty() && w.size() <= MAX_TOKENS) {
            words_.push_back(std::move(w));
        }
    }
}

void HotWords::apply(std::span<const int> decoded, std::span<float> logits) const {
    auto bump = [&](int token, float bonus) {
        if (token >= 0 && static_cast<std::size_t>(token) < logits.size() &&
            std::isfinite(logits[static_cast<std::size_t>(token)])) {
            logits[static_cast<std::size_t>(token)] += bonus;
        }
    };
    for (const auto& w : words_) {
        // The longest started prefix of w at the end of the decoded tokens.
        std::size_t started = 0;
        for (std::size_t k = std::min(w.size() - 1, decoded.size()); k > 0; --k) {
            if (std::equal(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k),
                           decoded.end() - static_cast<std::ptrdiff_t>(k))) {
                started = k;
                break;
            }
        }
        if (started > 0) {
            bump(w[started], CONTINUE_BONUS);
        } else {
            bump(w[0], START_BONUS);
        }
    }
}

std::vector<std::string> hint_entries(const std::string& hint) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= hint.size()) {
        std::size_t end = hint.find(',', start);
        if (end == std::string::npos) {
            end = hint.size();
        }
        std::string e = hint.substr(start, end - start);
        const std::string_view entry = ascii::trim(e, ascii::is_json_space);
        if (!entry.empty()) {
            out.emplace_back(entry);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace vocarra
