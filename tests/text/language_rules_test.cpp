// The text passes per language: English by its own table, every other language by the
// language-neutral rules (and by its table, once it has one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace vocarra {
namespace {

const Language GERMAN{"de"};
const Language FRENCH{"fr"};
const Language SPANISH{"es"};
const Language RUSSIAN{"ru"};
const Language CHINESE{"zh"};
const Language JAPANESE{"ja"};
const Language GREEK{"el"};
const Language THAI{"th"};
const Language TURKISH{"tr"};
const Language INDONESIAN{"id"};

struct Case {
    Language language;
    std::string input;
    std::string expected;
};

TEST(LanguageRules, TheQuickCleanupKeepsOnlyTheNeutralRulesWithoutATable) {
    const std::vector<Case> cases = {
        // English keeps every rule (the default, and by its code).
        {ENGLISH, "um so i think , like like, the the plan works",
         "So I think, like, the plan works."},
        // Fillers, "like like", "I" and repeated words are English: a German "um" is kept
        // ("Um" is a word: "um zehn Uhr"), and so is a grammatical doubled word.
        {GERMAN, "wir treffen uns um zehn", "wir treffen uns um zehn."},
        {GERMAN, "die Frau, die die Zeitung liest", "die Frau, die die Zeitung liest."},
        {GERMAN, "ich meine, you know, i mean", "ich meine, you know, i mean."},
        {FRENCH, "nous nous sommes vus", "nous nous sommes vus."},
        {INDONESIAN, "anak anak bermain", "anak anak bermain."},
        // The space before "," and "." goes in every language; before ! ? ; : it stays
        // (French sets a space there).
        {FRENCH, "Bonjour , tu viens ? Oui !", "Bonjour, tu viens ? Oui !"},
        {SPANISH, "hola , qué tal .", "hola, qué tal."},
        // Runs of space become one, leading commas and periods go.
        {SPANISH, " , ¿Qué   tal?", "¿Qué tal?"},
        // No sentence-start capitals: Turkish "i" is "İ", not "I"; a Latin word at the start
        // of a text in another script keeps its own case.
        {TURKISH, "istanbul güzel", "istanbul güzel."},
        {CHINESE, "iPhone很好", "iPhone很好"},
        // The final period: only after a letter or digit of an alphabet that ends sentences
        // with "." ...
        {RUSSIAN, "привет, как дела", "привет, как дела."},
        {GERMAN, "Termin um 10", "Termin um 10."},
        {GREEK, "Τι κάνεις;", "Τι κάνεις;"},
        {GERMAN, "Er sagte „ja“", "Er sagte „ja“"},
        // ... never in a text of another script, nor after its own sentence mark.
        {CHINESE, "我明天把报告发给你", "我明天把报告发给你"},
        {CHINESE, "我明天把报告发给你。", "我明天把报告发给你。"},
        {CHINESE, "我用GitHub", "我用GitHub"},
        {JAPANESE, "明日レポートを送ります", "明日レポートを送ります"},
        {THAI, "สวัสดีครับ", "สวัสดีครับ"},
        {GERMAN, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fast_cleanup(c.input, c.language), c.expected)
            << c.language.code << ": " << c.input;
    }
}

TEST(LanguageRules, SpokenAddressesAreWrittenOnlyInEnglish) {
    const std::vector<Case> cases = {
        {ENGLISH, "write to mira at acme dot com", "write to mira@acme.com"},
        {ENGLISH, "go to example dot org slash help", "go to example.org/help"},
        // "at" and "dot" are English words; in another language they are what was said.
        {GERMAN, "schreib an mira at acme dot com", "schreib an mira at acme dot com"},
        {FRENCH, "va sur w w w dot exemple dot fr", "va sur w w w dot exemple dot fr"},
        {SPANISH, "h t t p s colon slash slash ejemplo dot com",
         "h t t p s colon slash slash ejemplo dot com"},
        {GERMAN, "mein_name underscore zwei", "mein_name underscore zwei"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fix_spoken_addresses(c.input, c.language), c.expected)
            << c.language.code << ": " << c.input;
    }
    EXPECT_FALSE(spoken_address_words(ENGLISH).empty());
    EXPECT_TRUE(spoken_address_words(GERMAN).empty()) << "nothing for the pieces to hold";
}

TEST(LanguageRules, EnglishIsTheDefaultAndUnknownCodesAreNeutral) {
    const std::vector<std::string> texts = {"um i mean the the thing", "mira at acme dot com",
                                            "  so , yeah right? ok  "};
    for (const std::string& t : texts) {
        EXPECT_EQ(fast_cleanup(t), fast_cleanup(t, ENGLISH)) << t;
        EXPECT_EQ(fix_spoken_addresses(t), fix_spoken_addresses(t, ENGLISH)) << t;
        EXPECT_EQ(fast_cleanup(t, Language{"xx"}), fast_cleanup(t, GERMAN)) << t;
        EXPECT_EQ(fast_cleanup(t, Language{"EN"}), fast_cleanup(t, GERMAN))
            << "codes are compared as the speech model writes them";
    }
}

TEST(LanguageRules, LanguagesAreNamedForThePrompt) {
    EXPECT_EQ(language_name(ENGLISH), "English");
    EXPECT_EQ(language_name(GERMAN), "German");
    EXPECT_EQ(language_name(CHINESE), "Chinese");
    EXPECT_EQ(language_name(Language{"yue"}), "Cantonese");
    EXPECT_EQ(language_name(Language{"xx"}), "xx");
}

}  // namespace
}  // namespace vocarra
