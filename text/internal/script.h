#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The writing systems of the letters of a text, for the rules that depend on the script a
// dictation is written in rather than on its words.
namespace vocarra::script {

enum class Script {
    NONE,  // not a letter: digits, marks, spaces, symbols, stray bytes
    LATIN,
    GREEK,
    CYRILLIC,
    ARMENIAN,
    HEBREW,
    ARABIC,
    INDIC,  // Devanagari, Bengali and the other scripts of India and Sri Lanka
    THAI,
    LAO,
    TIBETAN,
    MYANMAR,
    GEORGIAN,
    HANGUL,
    ETHIOPIC,
    KHMER,
    KANA,  // Hiragana and Katakana
    HAN,
    OTHER,  // a letter of a script not named here
};

// The script of one code point.
Script of(char32_t c);

// The scripts whose sentences end with "." and whose words are separated by spaces (the
// alphabets of Europe): the final period of the quick cleanup is written only there.
bool ends_sentences_with_period(Script s);

// How many letters a text has in each script, indexed by Script.
struct Letters {
    std::vector<std::size_t> count =
        std::vector<std::size_t>(static_cast<std::size_t>(Script::OTHER) + 1);
    std::size_t total = 0;  // letters of every script

    std::size_t operator[](Script s) const { return count[static_cast<std::size_t>(s)]; }
};
Letters letters(std::string_view text);

// The words of a text as runs of letters (of any script), lower-cased: "L'été, c'est" ->
// "l", "été", "c", "est".
std::vector<std::string> letter_words(std::string_view text);

}  // namespace vocarra::script
