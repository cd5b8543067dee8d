// The English names of the speech model's languages, by their codes.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "text/text.h"

namespace vocarra {

namespace {

// Both members are views of string literals, so an entry owns no memory and stays valid as long as
// the program runs. Text built at run time would have nothing here to keep it alive.
struct Named {
    std::string_view code;
    std::string_view name;
};

// The lookup reads from the front and stops at the first equal code, so a second entry for the
// same code would never be reached. It does not depend on the entries being sorted by code.
constexpr Named NAMES[] = {
    {"af", "Afrikaans"},   {"am", "Amharic"},
    {"ar", "Arabic"},      {"as", "Assamese"},
    {"az", "Azerbaijani"}, {"ba", "Bashkir"},
    {"be", "Belarusian"},  {"bg", "Bulgarian"},
    {"bn", "Bengali"},     {"bo", "Tibetan"},
    {"br", "Breton"},      {"bs", "Bosnian"},
    {"ca", "Catalan"},     {"cs", "Czech"},
    {"cy", "Welsh"},       {"da", "Danish"},
    {"de", "German"},      {"el", "Greek"},
    {"en", "English"},     {"es", "Spanish"},
    {"et", "Estonian"},    {"eu", "Basque"},
    {"fa", "Persian"},     {"fi", "Finnish"},
    {"fo", "Faroese"},     {"fr", "French"},
    {"gl", "Galician"},    {"gu", "Gujarati"},
    {"ha", "Hausa"},       {"haw", "Hawaiian"},
    {"he", "Hebrew"},      {"hi", "Hindi"},
    {"hr", "Croatian"},    {"ht", "Haitian Creole"},
    {"hu", "Hungarian"},   {"hy", "Armenian"},
    {"id", "Indonesian"},  {"is", "Icelandic"},
    {"it", "Italian"},     {"ja", "Japanese"},
    {"jw", "Javanese"},    {"ka", "Georgian"},
    {"kk", "Kazakh"},      {"km", "Khmer"},
    {"kn", "Kannada"},     {"ko", "Korean"},
    {"la", "Latin"},       {"lb", "Luxembourgish"},
    {"ln", "Lingala"},     {"lo", "Lao"},
    {"lt", "Lithuanian"},  {"lv", "Latvian"},
    {"mg", "Malagasy"},    {"mi", "Maori"},
    {"mk", "Macedonian"},  {"ml", "Malayalam"},
    {"mn", "Mongolian"},   {"mr", "Marathi"},
    {"ms", "Malay"},       {"mt", "Maltese"},
    {"my", "Burmese"},     {"ne", "Nepali"},
    {"nl", "Dutch"},       {"nn", "Norwegian Nynorsk"},
    {"no", "Norwegian"},   {"oc", "Occitan"},
    {"pa", "Punjabi"},     {"pl", "Polish"},
    {"ps", "Pashto"},      {"pt", "Portuguese"},
    {"ro", "Romanian"},    {"ru", "Russian"},
    {"sa", "Sanskrit"},    {"sd", "Sindhi"},
    {"si", "Sinhala"},     {"sk", "Slovak"},
    {"sl", "Slovenian"},   {"sn", "Shona"},
    {"so", "Somali"},      {"sq", "Albanian"},
    {"sr", "Serbian"},     {"su", "Sundanese"},
    {"sv", "Swedish"},     {"sw", "Swahili"},
    {"ta", "Tamil"},       {"te", "Telugu"},
    {"tg", "Tajik"},       {"th", "Thai"},
    {"tk", "Turkmen"},     {"tl", "Tagalog"},
    {"tr", "Turkish"},     {"tt", "Tatar"},
    {"uk", "Ukrainian"},   {"ur", "Urdu"},
    {"uz", "Uzbek"},       {"vi", "Vietnamese"},
    {"yi", "Yiddish"},     {"yo", "Yoruba"},
    {"yue", "Cantonese"},  {"zh", "Chinese"},
};

}  // namespace

// Compares whole codes exactly, letter case included: "haw" gives "Hawaiian" and is not taken for
// "ha", while "DE" matches no entry and comes back as "DE". An empty code comes back empty.
std::string language_name(const Language& language) {
    const auto* it = std::find_if(std::begin(NAMES), std::end(NAMES),
                                  [&](const Named& n) { return n.code == language.code; });
    // Both arms are views, so the text is copied once, into the returned string. That copy is made
    // before returning, so the result does not depend on how long `language` lives.
    return std::string(it == std::end(NAMES) ? std::string_view(language.code) : it->name);
}

}  // namespace vocarra
