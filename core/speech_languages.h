#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace vocarra {

// A language the speech models can be told or can detect: whisper's code and the name
// the Settings page shows.
struct SpeechLanguage {
    std::string_view code;  // "de"
    std::string_view name;  // "German"
};

// The languages of the multilingual speech models, in whisper's order (English first).
std::span<const SpeechLanguage> speech_languages();
// The row of `code` (exact, lower case), or nothing for a code the models do not know.
std::optional<SpeechLanguage> speech_language(std::string_view code);
// "German", or the code itself when it is not a known one.
std::string_view speech_language_name(const Language& language);

// Which speech models a choice of languages needs: English only keeps the English models.
enum class SpeechFamily { english, multilingual };
SpeechFamily speech_family(const std::vector<Language>& languages);

}  // namespace vocarra
