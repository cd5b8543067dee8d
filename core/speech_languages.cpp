#include "core/speech_languages.h"

#include <array>

namespace vocarra {

namespace {

// whisper.cpp's language table (its ids are the positions here). Cantonese, its hundredth,
// is left out: only the large-v3 models have its token, and on the models offered here
// its id names the translate token instead.
constexpr std::array LANGUAGES{
    SpeechLanguage{"en", "English"},        SpeechLanguage{"zh", "Chinese"},
    SpeechLanguage{"de", "German"},         SpeechLanguage{"es", "Spanish"},
    SpeechLanguage{"ru", "Russian"},        SpeechLanguage{"ko", "Korean"},
    SpeechLanguage{"fr", "French"},         SpeechLanguage{"ja", "Japanese"},
    SpeechLanguage{"pt", "Portuguese"},     SpeechLanguage{"tr", "Turkish"},
    SpeechLanguage{"pl", "Polish"},         SpeechLanguage{"ca", "Catalan"},
    SpeechLanguage{"nl", "Dutch"},          SpeechLanguage{"ar", "Arabic"},
    SpeechLanguage{"sv", "Swedish"},        SpeechLanguage{"it", "Italian"},
    SpeechLanguage{"id", "Indonesian"},     SpeechLanguage{"hi", "Hindi"},
    SpeechLanguage{"fi", "Finnish"},        SpeechLanguage{"vi", "Vietnamese"},
    SpeechLanguage{"he", "Hebrew"},         SpeechLanguage{"uk", "Ukrainian"},
    SpeechLanguage{"el", "Greek"},          SpeechLanguage{"ms", "Malay"},
    SpeechLanguage{"cs", "Czech"},          SpeechLanguage{"ro", "Romanian"},
    SpeechLanguage{"da", "Danish"},         SpeechLanguage{"hu", "Hungarian"},
    SpeechLanguage{"ta", "Tamil"},          SpeechLanguage{"no", "Norwegian"},
    SpeechLanguage{"th", "Thai"},           SpeechLanguage{"ur", "Urdu"},
    SpeechLanguage{"hr", "Croatian"},       SpeechLanguage{"bg", "Bulgarian"},
    SpeechLanguage{"lt", "Lithuanian"},     SpeechLanguage{"la", "Latin"},
    SpeechLanguage{"mi", "Maori"},          SpeechLanguage{"ml", "Malayalam"},
    SpeechLanguage{"cy", "Welsh"},          SpeechLanguage{"sk", "Slovak"},
    SpeechLanguage{"te", "Telugu"},         SpeechLanguage{"fa", "Persian"},
    SpeechLanguage{"lv", "Latvian"},        SpeechLanguage{"bn", "Bengali"},
    SpeechLanguage{"sr", "Serbian"},        SpeechLanguage{"az", "Azerbaijani"},
    SpeechLanguage{"sl", "Slovenian"},      SpeechLanguage{"kn", "Kannada"},
    SpeechLanguage{"et", "Estonian"},       SpeechLanguage{"mk", "Macedonian"},
    SpeechLanguage{"br", "Breton"},         SpeechLanguage{"eu", "Basque"},
    SpeechLanguage{"is", "Icelandic"},      SpeechLanguage{"hy", "Armenian"},
    SpeechLanguage{"ne", "Nepali"},         SpeechLanguage{"mn", "Mongolian"},
    SpeechLanguage{"bs", "Bosnian"},        SpeechLanguage{"kk", "Kazakh"},
    SpeechLanguage{"sq", "Albanian"},       SpeechLanguage{"sw", "Swahili"},
    SpeechLanguage{"gl", "Galician"},       SpeechLanguage{"mr", "Marathi"},
    SpeechLanguage{"pa", "Punjabi"},        SpeechLanguage{"si", "Sinhala"},
    SpeechLanguage{"km", "Khmer"},          SpeechLanguage{"sn", "Shona"},
    SpeechLanguage{"yo", "Yoruba"},         SpeechLanguage{"so", "Somali"},
    SpeechLanguage{"af", "Afrikaans"},      SpeechLanguage{"oc", "Occitan"},
    SpeechLanguage{"ka", "Georgian"},       SpeechLanguage{"be", "Belarusian"},
    SpeechLanguage{"tg", "Tajik"},          SpeechLanguage{"sd", "Sindhi"},
    SpeechLanguage{"gu", "Gujarati"},       SpeechLanguage{"am", "Amharic"},
    SpeechLanguage{"yi", "Yiddish"},        SpeechLanguage{"lo", "Lao"},
    SpeechLanguage{"uz", "Uzbek"},          SpeechLanguage{"fo", "Faroese"},
    SpeechLanguage{"ht", "Haitian Creole"}, SpeechLanguage{"ps", "Pashto"},
    SpeechLanguage{"tk", "Turkmen"},        SpeechLanguage{"nn", "Nynorsk"},
    SpeechLanguage{"mt", "Maltese"},        SpeechLanguage{"sa", "Sanskrit"},
    SpeechLanguage{"lb", "Luxembourgish"},  SpeechLanguage{"my", "Burmese"},
    SpeechLanguage{"bo", "Tibetan"},        SpeechLanguage{"tl", "Tagalog"},
    SpeechLanguage{"mg", "Malagasy"},       SpeechLanguage{"as", "Assamese"},
    SpeechLanguage{"tt", "Tatar"},          SpeechLanguage{"haw", "Hawaiian"},
    SpeechLanguage{"ln", "Lingala"},        SpeechLanguage{"ha", "Hausa"},
    SpeechLanguage{"ba", "Bashkir"},        SpeechLanguage{"jw", "Javanese"},
    SpeechLanguage{"su", "Sundanese"},
};

}  // namespace

std::span<const SpeechLanguage> speech_languages() {
    return LANGUAGES;
}

std::optional<SpeechLanguage> speech_language(std::string_view code) {
    for (const SpeechLanguage& l : LANGUAGES) {
        if (l.code == code) {
            return l;
        }
    }
    return std::nullopt;
}

std::string_view speech_language_name(const Language& language) {
    if (auto l = speech_language(language.code)) {
        return l->name;
    }
    return language.code;
}

SpeechFamily speech_family(const std::vector<Language>& languages) {
    for (const Language& l : languages) {
        if (l != ENGLISH) {
            return SpeechFamily::multilingual;
        }
    }
    return SpeechFamily::english;
}

}  // namespace vocarra
