#pragma once

#include <optional>
#include <vector>

#include "core/language.h"
#include "engine/recogniser.h"

namespace vocarra {

struct Recording;

// The voice in one chunk that settles a dictation's language: less is too little to tell
// languages apart reliably, and the chunk waits for a later one with more.
inline constexpr double ENOUGH_VOICE_SECONDS = 1.0;

// The language of `among` (the user's) that `odds` favour, when they rest on at least
// `min_voice_seconds` of voice; nothing otherwise, or when `among` is empty. A language
// the user did not choose is never the answer, however likely the model finds it. On a
// tie the earlier of `among` wins.
std::optional<Language> likeliest_language(const LanguageOdds& odds,
                                           const std::vector<Language>& among,
                                           double min_voice_seconds);

// Sets a new recording's languages (the settings' at its start): one language is its
// language at once; with several the language stays open until a chunk decides it.
// `spoken` empty: English. Before the recording is shared with another thread.
void set_languages(Recording& rec, std::vector<Language> spoken);

// "de", or "de, fr" for several: codes only, for the log.
std::string language_codes(const std::vector<Language>& languages);

}  // namespace vocarra
