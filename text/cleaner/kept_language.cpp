/*
 * Decides whether an answer has left the dictation's language and says why, returning an empty
 * string when it has not. The letters are compared first, by script, which needs no word list.
 * Only when that finds nothing are the words of both texts counted against small per-language
 * profiles, which can tell apart languages sharing a script. What the dictation itself already
 * held of another script or language is not held against the answer.
 */
#include "text/cleaner/kept_language.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/utf8.h"
#include "text/internal/script.h"
#include "text/text.h"

namespace vocarra {

namespace {

// Words of one language that no other language listed here writes as a word of its own:
// function words and the commonest one-word replies and greetings (a one-word dictation
// has no function word). Lower-case; a word is a run of letters ("c'est" is "c", "est").
// A word with one of `letters` counts too (letters the other languages listed here do not
// write: Ukrainian і ї є ґ, Russian ы э ъ ё).
struct Profile {
    std::string_view code;
    std::span<const std::string_view> words;
    std::u32string_view letters;
};

constexpr std::string_view ENGLISH_WORDS[] = {
    "the",   "and",      "of",    "to",      "is",     "that",  "with",  "this",
    "you",   "for",      "are",   "it",      "we",     "my",    "your",  "not",
    "but",   "be",       "they",  "what",    "have",   "has",   "would", "should",
    "there", "their",    "from",  "yes",     "thanks", "thank", "hello", "please",
    "sorry", "tomorrow", "today", "morning", "good",   "night", "bye",   "goodbye",
    "very",  "much",     "our",   "he",      "she",    "him",   "her",   "just",
};

constexpr std::string_view GERMAN_WORDS[] = {
    "der",   "das",    "und",   "ist",   "nicht", "ich",    "wir",   "sie",     "mit",  "ein",
    "eine",  "einen",  "zu",    "den",   "dem",   "auf",    "für",   "auch",    "noch", "habe",
    "haben", "werde",  "wird",  "sind",  "dir",   "dich",   "mich",  "mir",     "uns",  "ja",
    "nein",  "danke",  "hallo", "bitte", "guten", "morgen", "heute", "tschüss", "gute", "nacht",
    "sehr",  "vielen", "aber",  "oder",  "wenn",  "dass",   "schon",
};

constexpr std::string_view FRENCH_WORDS[] = {
    "le",    "les",    "et",      "est",   "je",     "nous",     "vous",    "pas",
    "pour",  "avec",   "une",     "des",   "qui",    "dans",     "ce",      "il",
    "elle",  "sont",   "mais",    "ou",    "oui",    "merci",    "bonjour", "bonsoir",
    "salut", "demain", "aujourd", "hui",   "désolé", "beaucoup", "très",    "au",
    "aux",   "suis",   "vais",    "avons", "être",   "cette",    "ne",
};

constexpr std::string_view SPANISH_WORDS[] = {
    "el",    "los",   "las",     "y",      "una",      "por",    "para",   "con",
    "del",   "al",    "lo",      "yo",     "nosotros", "está",   "están",  "muy",
    "pero",  "sí",    "gracias", "hola",   "buenos",   "buenas", "días",   "mañana",
    "hoy",   "adiós", "perdón",  "noches", "voy",      "vamos",  "muchas", "también",
    "estoy", "tengo", "porque",  "cuando", "sus",
};

constexpr std::string_view RUSSIAN_WORDS[] = {
    "и",    "что",   "это",        "мы",           "вы",      "он",  "она", "они",
    "да",   "нет",   "спасибо",    "привет",       "сегодня", "как", "все", "был",
    "было", "будет", "пожалуйста", "здравствуйте", "очень",   "его",
};

constexpr std::string_view UKRAINIAN_WORDS[] = {
    "і",    "що",   "це",    "ми",     "ви",       "він",  "вона", "вони",
    "так",  "ні",   "дякую", "привіт", "сьогодні", "як",   "все",  "був",
    "було", "буде", "будь",  "ласка",  "дуже",     "його", "та",
};

// The order matters when several languages would match: other_language() names the first one in
// this table.
constexpr Profile PROFILES[] = {
    {"en", ENGLISH_WORDS, U""}, {"de", GERMAN_WORDS, U""},      {"fr", FRENCH_WORDS, U""},
    {"es", SPANISH_WORDS, U""}, {"ru", RUSSIAN_WORDS, U"ыэъё"}, {"uk", UKRAINIAN_WORDS, U"іїєґ"},
};

// Decodes whole characters, since the letters looked for take several bytes in UTF-8. With no
// letters to look for, the loop ends before decoding anything.
bool has_letter(std::string_view word, std::u32string_view letters) {
    for (std::size_t pos = 0; pos < word.size() && !letters.empty();) {
        const auto cp = utf8::decode(word, pos, utf8::Check::strict);
        if (letters.find(cp.value) != std::u32string_view::npos) {
            return true;
        }
        pos += cp.size;
    }
    return false;
}

// Counts occurrences, not distinct words, so "danke danke" gives 2 for German. A word that is both
// listed and has a telling letter still counts once.
std::size_t profile_count(const Profile& p, const std::vector<std::string>& words) {
    return static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [&](const std::string& w) {
            return std::find(p.words.begin(), p.words.end(), w) != p.words.end() ||
                   has_letter(w, p.letters);
        }));
}

// Both limits must hold: 2 letters of 8 pass (2 >= 1.6), 2 of 11 do not (2 < 2.2), and 1 of 3
// fails the minimum of two despite its large share.
bool is_share(std::size_t part, std::size_t whole) {
    return part >= NEW_SCRIPT_LETTERS &&
           static_cast<double>(part) >= NEW_SCRIPT_SHARE * static_cast<double>(whole);
}

std::string script_change(std::string_view raw, std::string_view answer) {
    const script::Letters r = script::letters(raw);
    const script::Letters a = script::letters(answer);
    // Without letters on either side, as with digits alone, there are no scripts to compare, so
    // this gives no verdict.
    if (r.total == 0 || a.total == 0) {
        return {};
    }
    std::size_t added = 0;
    for (std::size_t s = 0; s < r.count.size(); ++s) {
        // Letters of every script new to the answer are summed, so several new scripts can reach
        // the share together.
        if (r.count[s] == 0) {
            added += a.count[s];
        }
        // A script must vanish entirely to count as gone; a single letter of it left in the answer
        // prevents this result.
        if (a.count[s] == 0 && is_share(r.count[s], r.total)) {
            return "a script of the dictation is gone";
        }
    }
    if (is_share(added, a.total)) {
        return "written in another script";
    }
    return {};
}

}  // namespace

std::string other_language(std::string_view raw, std::string_view answer,
                           const Language& language) {
    std::string why = script_change(raw, answer);
    if (!why.empty()) {
        return why;
    }
    const std::vector<std::string> raw_words = script::letter_words(raw);
    const std::vector<std::string> answer_words = script::letter_words(answer);
    // Stays 0 when the dictation's language has no profile; then one additional word of a profiled
    // language is enough to reject the answer.
    std::size_t own = 0;
    for (const Profile& p : PROFILES) {
        if (p.code == language.code) {
            own = profile_count(p, answer_words);
        }
    }
    for (const Profile& p : PROFILES) {
        if (p.code == language.code) {
            continue;
        }
        const std::size_t before = profile_count(p, raw_words);
        const std::size_t after = profile_count(p, answer_words);
        // Testing `after > before` first keeps the unsigned subtraction from wrapping. For an
        // English dictation without German words, the answer "danke und guten morgen" gives after
        // 4, before 0 and own 0, so 4 > 0 rejects it. An equal count passes: one new German word
        // beside one English profile word is accepted.
        if (after > before && after - before > own) {
            return language_name(Language{std::string(p.code)}) + " words instead of " +
                   language_name(language) + " ones";
        }
    }
    return {};
}

}  // namespace vocarra
