// A dictation's language: one chosen, or the likeliest of the user's on its first speech.
#include "engine/language_choice.h"

#include <cstddef>

#include "engine/recording.h"

namespace vocarra {

std::optional<Language> likeliest_language(const LanguageOdds& odds,
                                           const std::vector<Language>& among,
                                           double min_voice_seconds) {
    if (among.empty() || odds.voice_seconds < min_voice_seconds) {
        return std::nullopt;
    }
    std::size_t best = 0;
    // Lower than any probability, so the first language is taken even when all of them score 0.
    float best_p = -1.0f;
    for (std::size_t i = 0; i < among.size(); ++i) {
        // Probabilities are matched to `among` by position, and a language past their end counts
        // as 0: {0.2, 0.7} with three languages gives the second.
        const float p = i < odds.probabilities.size() ? odds.probabilities[i] : 0.0f;
        if (p > best_p) {
            best = i;
            best_p = p;
        }
    }
    return among[best];
}

void set_languages(Recording& rec, std::vector<Language> spoken) {
    if (spoken.empty()) {
        spoken.push_back(ENGLISH);
    }
    // Read before the move below empties `spoken`. While the choice is open, the recording already
    // carries the first language.
    rec.language = spoken.front();
    rec.language_open = spoken.size() > 1;
    rec.languages = std::move(spoken);
}

std::string language_codes(const std::vector<Language>& languages) {
    std::string out;
    for (const Language& l : languages) {
        out += (out.empty() ? "" : ", ") + l.code;
    }
    return out;
}

}  // namespace vocarra
