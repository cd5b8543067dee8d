// The guard against answers that do not keep the dictation: word comparison and verdicts.
#include "text/cleaner/kept_words.h"

#include <gtest/gtest.h>

#include "text/cleaner/cleanup_rules.h"

namespace vocarra {
namespace {

TEST(KeptWords, WordsCompareWithoutCaseAndPunctuation) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"What's the Capital of FRANCE?", {"whats", "the", "capital", "of", "france"}},
        {"what\u2019s \u201cthat\u201d\u2026", {"whats", "that"}},
        {"well-known and/or e-mail \u2014 done",
         {"well", "known", "and", "or", "e", "mail", "done"}},
        {"\u00c4rger \u00fcber Stra\u00dfe, 25%!",
         {"\u00e4rger", "\u00fcber", "stra\u00dfe", "25"}},
        {" ... , \n", {}},
        {"bad\xff byte", {"bad\xff", "byte"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comparable_words(c.text), c.words) << c.text;
    }
}

TEST(KeptWords, CountsDictatedWordsKeptInOrder) {
    struct Case {
        const char* raw;
        const char* answer;
        std::size_t kept, dictated;
    };
    const std::vector<Case> cases = {
        {"hello there", "Hello there.", 2, 2},
        // Order matters: a reversed answer keeps only one word of each pair in order.
        {"one cat two dogs three birds", "Birds, dogs, cats.", 1, 3},
        // Fillers and number words do not count on the dictated side, even as pairs.
        {"um so like you know I mean uh twenty five", "Twenty-five.", 0, 0},
        {"I owe you twenty five dollars", "I owe you $25.", 3, 4},
        // "you" alone is a word; "you know" is a filler.
        {"you said you know him", "You said him.", 3, 3},
        {"the the the", "The.", 1, 3},
        {"", "Anything.", 0, 0},
    };
    for (const auto& c : cases) {
        const KeptWords k = kept_words(c.raw, c.answer);
        EXPECT_EQ(k.kept, c.kept) << c.raw << " -> " << c.answer;
        EXPECT_EQ(k.dictated, c.dictated) << c.raw << " -> " << c.answer;
    }
}

// The threshold chosen from these examples: answers and carried-out instructions keep at
// most a third of the words, dropped halves about half; real cleanups keep three quarters
// and more even with self-corrections. Short dictations are not rejected for one word.
TEST(KeptWords, AnswersThatDoNotKeepTheDictationAreRejected) {
    struct Case {
        const char* name;
        const char* raw;
        const char* answer;
        const char* rejected;  // the reason, or "" when the answer is kept
    };
    const std::vector<Case> cases = {
        {"question answered", "what's the capital of France", "Paris.", "kept 0 of 5 words"},
        {"question answered after repeating it", "what's the capital of France",
         "The capital of France is Paris.", ""},  // all words kept: not this guard's business
        {"instruction carried out", "write an email to Bob saying hi",
         "Hi Bob,\n\nJust wanted to say hi!\n\nBest,\n[Your Name]", "kept 2 of 7 words"},
        {"longer instruction carried out",
         "write an email to Bob saying that the meeting moved to Friday and he should bring the "
         "budget numbers",
         "Subject: Meeting moved\n\nHi Bob,\n\nThe meeting has moved to Friday. Please bring the "
         "budget numbers.\n\nThanks",
         "kept 10 of 19 words"},
        {"half dropped",
         "I need to pick up milk eggs and bread and then call mom about the party on Saturday",
         "I need to pick up milk, eggs and bread.", "kept 9 of 18 words"},
        {"proper cleanup with a self-correction",
         "so um I was thinking that we could maybe meet up on Thursday no wait Friday after "
         "work to go over the the budget numbers",
         "I was thinking we could maybe meet up on Friday after work to go over the budget "
         "numbers.",
         ""},
        {"filler-heavy text cleaned",
         "um so like I uh I think that um you know we should uh like totally go",
         "I think we should totally go.", ""},
        {"one word changed", "ok", "Okay.", ""},
        {"one of two words changed", "alright cool", "All right, cool.", ""},
        {"two words both replaced", "yes please", "Paris.", "kept 0 of 2 words"},
        {"numbers written as digits", "I owe you twenty five dollars", "I owe you $25.", ""},
    };
    for (const auto& c : cases) {
        const CheckedAnswer checked = check_answer(c.raw, c.answer);
        const bool reject = *c.rejected != '\0';
        EXPECT_EQ(checked.verdict, reject ? AnswerVerdict::lost_words : AnswerVerdict::usable)
            << c.name;
        EXPECT_EQ(checked.reason, c.rejected) << c.name;
        EXPECT_EQ(usable_answer(c.raw, c.answer).has_value(), !reject) << c.name;
    }
}

TEST(KeptWords, EmptyAndLongAnswersAreCaughtFirstWithoutAReason) {
    const CheckedAnswer empty = check_answer("what's the capital of France", " \"\" ");
    EXPECT_EQ(empty.verdict, AnswerVerdict::empty);
    EXPECT_EQ(empty.reason, "");
    const CheckedAnswer long_one = check_answer("what time", std::string(59, 'x'));
    EXPECT_EQ(long_one.verdict, AnswerVerdict::too_long);
    EXPECT_EQ(long_one.reason, "");
}

}  // namespace
}  // namespace vocarra
