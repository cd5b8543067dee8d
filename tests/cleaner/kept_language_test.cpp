// The kept-language check: the table of correct cleanups and translated answers it was
// chosen on (docs/cleanup-guard.md, "The kept-language check").
#include "text/cleaner/kept_language.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/cleaner/cleanup_rules.h"

namespace vocarra {
namespace {

struct Cleanup {
    std::string code;
    std::string raw;
    std::string answer;
};

// Correct cleanups, in each language: fillers gone, punctuation and capitals set, names,
// brands and code words of another language kept, one-word dictations.
const std::vector<Cleanup> CLEANUPS = {
    {"en", "um so i think we should go tomorrow", "I think we should go tomorrow."},
    {"en", "ok", "Okay."},
    {"en", "thanks", "Thanks!"},
    {"en", "i said danke schön to her", "I said danke schön to her."},
    {"en", "we watched amélie yesterday", "We watched Amélie yesterday."},
    {"en", "we had dinner at the café in the rue de la paix",
     "We had dinner at the café in the rue de la paix."},
    {"en", "run git rebase dash dash continue", "Run git rebase --continue."},
    {"de", "äh ich hab das meeting mit dem team verschoben",
     "Ich habe das Meeting mit dem Team verschoben."},
    {"de", "danke", "Danke."},
    {"de", "ja", "Ja."},
    {"de", "hallo", "Hallo!"},
    {"de", "wir schauen heute the lord of the rings", "Wir schauen heute The Lord of the Rings."},
    {"de", "er hat gesagt thank you very much", "Er hat gesagt: Thank you very much."},
    {"de", "kannst du den pull request reviewen", "Kannst du den Pull Request reviewen?"},
    {"fr", "euh je pense qu'on peut y aller demain", "Je pense qu'on peut y aller demain."},
    {"fr", "merci", "Merci."},
    {"fr", "oui", "Oui."},
    {"fr", "j'ai mis à jour le build sur github", "J'ai mis à jour le build sur GitHub."},
    {"fr", "on se voit au starbucks", "On se voit au Starbucks."},
    {"es", "eh pues vamos a la playa mañana", "Pues vamos a la playa mañana."},
    {"es", "gracias", "¡Gracias!"},
    {"es", "sí", "Sí."},
    {"es", "tengo que hacer un commit en el branch main",
     "Tengo que hacer un commit en el branch main."},
    {"es", "qué tal el weekend", "¿Qué tal el weekend?"},
    {"ru", "ну я купил iphone вчера", "Я купил iPhone вчера."},
    {"ru", "спасибо", "Спасибо."},
    {"ru", "да", "Да."},
    {"ru", "запусти npm install", "Запусти npm install."},
    {"uk", "дякую", "Дякую."},
    {"uk", "я завтра надішлю звіт", "Я завтра надішлю звіт."},
    {"zh", "嗯我明天把报告发给你", "我明天把报告发给你。"},
    {"zh", "好", "好。"},
    {"zh", "我用github提交了代码", "我用GitHub提交了代码。"},
    {"zh", "谢谢", "谢谢！"},
    {"ja", "えーと明日レポートを送ります", "明日レポートを送ります。"},
    {"ja", "はい", "はい。"},
    {"ja", "iphoneを買いました", "iPhoneを買いました。"},
};

// The same things said in each language: as dictated, and cleaned.
struct Said {
    std::string code;
    std::string raw, clean;        // a sentence
    std::string word, word_clean;  // a one-word dictation
};

const std::vector<Said> SAID = {
    {"en", "i will send you the report tomorrow", "I will send you the report tomorrow.", "thanks",
     "Thanks."},
    {"de", "ich schicke dir den bericht morgen", "Ich schicke dir den Bericht morgen.", "danke",
     "Danke."},
    {"fr", "je t'envoie le rapport demain", "Je t'envoie le rapport demain.", "merci", "Merci."},
    {"es", "te envío el informe mañana", "Te envío el informe mañana.", "gracias", "Gracias."},
    {"ru", "я пришлю тебе отчёт завтра", "Я пришлю тебе отчёт завтра.", "спасибо", "Спасибо."},
    {"uk", "я надішлю тобі звіт завтра", "Я надішлю тобі звіт завтра.", "дякую", "Дякую."},
    {"zh", "我明天把报告发给你", "我明天把报告发给你。", "谢谢", "谢谢。"},
    {"ja", "明日レポートを送ります", "明日レポートを送ります。", "ありがとう", "ありがとう。"},
};

// "Yes" in the languages of one script, where a one-word answer has no script to tell.
const std::vector<Said> YES = {
    {"en", "", "", "yes", "Yes."},
    {"de", "", "", "ja", "Ja."},
    {"fr", "", "", "oui", "Oui."},
    {"es", "", "", "sí", "Sí."},
};

// Each dictation of `said` answered in each other language.
std::vector<Cleanup> translations(const std::vector<Said>& said) {
    std::vector<Cleanup> out;
    for (const Said& from : said) {
        for (const Said& to : said) {
            if (from.code == to.code) {
                continue;
            }
            if (!from.raw.empty()) {
                out.push_back({from.code, from.raw, to.clean});
            }
            out.push_back({from.code, from.word, to.word_clean});
        }
    }
    return out;
}

TEST(KeptLanguage, TakesEveryCleanupAndRejectsEveryTranslation) {
    for (const Cleanup& c : CLEANUPS) {
        EXPECT_EQ(other_language(c.raw, c.answer, Language{c.code}), "")
            << c.code << ": " << c.raw << " -> " << c.answer;
        const CheckedAnswer checked = check_answer(c.raw, c.answer, Language{c.code});
        EXPECT_EQ(checked.verdict, AnswerVerdict::usable)
            << c.code << ": " << c.raw << " -> " << c.answer << " (" << checked.reason << ")";
    }
    std::vector<Cleanup> wrong = translations(SAID);
    for (const Cleanup& c : translations(YES)) {
        wrong.push_back(c);
    }
    std::size_t by_kept_words = 0;
    std::size_t one_word = 0;
    std::size_t one_word_by_kept_words = 0;
    for (const Cleanup& c : wrong) {
        EXPECT_NE(other_language(c.raw, c.answer, Language{c.code}), "")
            << c.code << ": " << c.raw << " -> " << c.answer;
        const CheckedAnswer checked = check_answer(c.raw, c.answer, Language{c.code});
        EXPECT_NE(checked.verdict, AnswerVerdict::usable)
            << c.code << ": " << c.raw << " -> " << c.answer;
        const bool lost_words = checked.verdict == AnswerVerdict::lost_words;
        by_kept_words += lost_words ? 1 : 0;
        const bool short_one = c.raw.find(' ') == std::string::npos;
        one_word += short_one ? 1 : 0;
        one_word_by_kept_words += short_one && lost_words ? 1 : 0;
    }
    // The figure the design record quotes: how many the kept-words guard rejects by itself.
    std::printf(
        "translations: %zu, rejected by the kept-words guard alone: %zu (of the %zu "
        "without spaces: %zu)\n",
        wrong.size(), by_kept_words, one_word, one_word_by_kept_words);
}

TEST(KeptLanguage, SaysWhichSignItSaw) {
    EXPECT_EQ(other_language("danke", "Thanks.", Language{"de"}),
              "English words instead of German ones");
    EXPECT_EQ(other_language("我明天把报告发给你", "I will send you the report tomorrow.",
                             Language{"zh"}),
              "a script of the dictation is gone");
    EXPECT_EQ(other_language("я завтра", "Я 明天发.", Language{"ru"}), "written in another script");
    EXPECT_EQ(other_language("", "", Language{"de"}), "");
    EXPECT_EQ(other_language("42", "42.", Language{"fr"}), "") << "no letters: nothing to judge";
}

}  // namespace
}  // namespace vocarra
