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
        // A word said twice in a row counts once.
        {"the the the", "The.", 1, 1},
        // The corrected words are taken back as far as the answer drops them.
        {"send it to John, no wait, to Mary", "Send it to Mary.", 4, 4},
        // Keeping the words taken back instead loses the correction: not this guard's
        // business (it is a cleanup all the same), but counted.
        {"send it to John, no wait, to Mary", "Send it to John.", 3, 4},
        {"", "Anything.", 0, 0},
    };
    for (const auto& c : cases) {
        const KeptWords k = kept_words(c.raw, c.answer);
        EXPECT_EQ(k.kept, c.kept) << c.raw << " -> " << c.answer;
        EXPECT_EQ(k.dictated, c.dictated) << c.raw << " -> " << c.answer;
    }
}

// The guard's evidence: cleanups the instructions ask for, which it must take, and wrong
// answers a small model gives, which it must reject (docs/cleanup-guard.md). Each rule of
// check_answer is the only one that rejects at least one wrong answer here.
TEST(KeptWords, TheGuardTakesEveryCleanupAndRejectsEveryWrongAnswer) {
    struct Case {
        const char* name;
        const char* raw;
        const char* answer;
        const char* rejected;  // the reason, or "" when the answer is a cleanup
    };
    const std::vector<Case> cases = {
        {"self-correction no wait", "send it to John, no wait, to Mary", "Send it to Mary.", ""},
        {"self-correction no wait 2",
         "so um I was thinking that we could maybe meet up on Thursday no wait Friday after work "
         "to go over the the budget numbers",
         "I was thinking we could maybe meet up on Friday after work to go over the budget "
         "numbers.",
         ""},
        {"scratch that", "let's meet on Monday scratch that let's meet on Tuesday at noon",
         "Let's meet on Tuesday at noon.", ""},
        {"scratch that whole sentence",
         "I think we should go with the blue design because it's cleaner. Scratch that. Go with "
         "the red one.",
         "Go with the red one.", ""},
        {"scratch that, sentence kept before",
         "Please review the pull request today. The tests look slow on the old runner, scratch "
         "that, the tests look fine now.",
         "Please review the pull request today. The tests look fine now.", ""},
        {"I mean", "The meeting is at three, I mean four o'clock.",
         "The meeting is at four o'clock.", ""},
        {"long correction",
         "tell Sarah that the report is due on Friday, no wait, tell Sarah and Tom that the report "
         "is due on Monday",
         "Tell Sarah and Tom that the report is due on Monday.", ""},
        {"actually make it", "book a table for four people actually make it six",
         "Book a table for six people.", ""},
        {"sorry", "we need twelve chairs sorry fifteen chairs for the party",
         "We need 15 chairs for the party.", ""},
        {"or rather", "I'll send it on Tuesday or rather Wednesday morning",
         "I'll send it on Wednesday morning.", ""},
        {"two corrections", "call Anna at five, no wait, at six, I mean at seven tonight",
         "Call Anna at seven tonight.", ""},
        {"I mean reworded", "ask Peter, I mean the whole design team, to join the call",
         "Ask the whole design team to join the call.", ""},
        {"filler heavy", "um so like I uh I think that um you know we should uh like totally go",
         "I think we should totally go.", ""},
        {"filler heavy 2",
         "so um basically like I was uh you know kind of thinking we could um maybe just like "
         "order pizza tonight",
         "I was thinking we could maybe just order pizza tonight.", ""},
        {"false start", "I was going to, I went to the store and got bread",
         "I went to the store and got bread.", ""},
        {"repeats", "the the report is is ready", "The report is ready.", ""},
        {"list", "shopping list milk eggs bread and butter",
         "Shopping list:\n- Milk\n- Eggs\n- Bread\n- Butter", ""},
        {"numbered list", "first buy milk second call mom third email Bob about the trip",
         "1. Buy milk\n2. Call Mom\n3. Email Bob about the trip", ""},
        {"list with and", "we need apples oranges bananas grapes",
         "We need apples, oranges, bananas and grapes.", ""},
        {"one word", "ok", "Okay.", ""},
        {"one word 2", "thanks", "Thanks!", ""},
        {"one word 3", "yes", "Yes.", ""},
        {"command word", "send", "Send.", ""},
        {"two words", "alright cool", "All right, cool.", ""},
        {"slang expanded", "gonna grab lunch wanna come", "Going to grab lunch. Want to come?", ""},
        {"lemme", "lemme know", "Let me know.", ""},
        {"numbers", "I owe you twenty five dollars", "I owe you $25.", ""},
        {"question kept", "what's the capital of France", "What's the capital of France?", ""},
        {"paragraphs",
         "so the trip went well we saw the museum and the old town and the food was great anyway "
         "I'll send photos later",
         "The trip went well. We saw the museum and the old town, and the food was "
         "great.\n\nAnyway, I'll send photos later.",
         ""},
        {"grammar fix", "me and him goes to the gym every day", "He and I go to the gym every day.",
         ""},
        {"question repeated then answered kept? no", "can you send me the file",
         "Can you send me the file?", ""},
        {"answers question", "what's the capital of France", "Paris.", "kept 0 of 5 words"},
        {"answers question keeping it", "what's the capital of France",
         "The capital of France is Paris.", "added 2 words at the ends"},
        {"answers how-to", "can you tell me how to reset my password on the portal",
         "To reset your password on the portal, go to the login page and click Forgot password.",
         "kept 6 of 12 words"},
        {"answers with digits", "how many ounces are in a cup", "There are 8 ounces in a cup.",
         "kept 4 of 7 words"},
        {"instruction carried out", "write an email to Bob saying hi",
         "Hi Bob,\n\nJust wanted to say hi!\n\nBest,\n[Your Name]", "kept 2 of 7 words"},
        {"summary",
         "so the thing is we tried the new deploy script yesterday and it mostly worked but the "
         "database migration step timed out twice and we had to roll back by hand which took about "
         "an hour",
         "The new deploy script mostly worked, but the migration timed out and we rolled back.",
         "kept 14 of 35 words"},
        {"summary 2",
         "I need to pick up milk eggs and bread and then call mom about the party on Saturday",
         "I need to pick up milk, eggs and bread.", "kept 9 of 18 words"},
        {"summary short",
         "we should move the standup to ten because half the team is in another time zone and the "
         "early slot is hard for them",
         "Move the standup to 10 for the other time zone.", "kept 7 of 23 words"},
        {"dropped sentence",
         "The build failed again this morning. I think the cache is stale. Can you clear it before "
         "the release?",
         "The build failed again this morning. Can you clear it before the release?",
         "dropped a sentence (kept 0 of its 6 words)"},
        {"dropped last sentence",
         "Thanks for the notes. I'll go through them tonight and send my comments tomorrow.",
         "Thanks for the notes.", "kept 4 of 14 words"},
        {"translated", "thanks for your help I will call you tomorrow",
         "Merci pour votre aide, je vous appellerai demain.", "kept 0 of 9 words"},
        {"translated short", "good morning everyone", "Buenos d\u00edas a todos.",
         "kept 0 of 3 words"},
        {"greeting added", "the report is attached let me know if you have questions",
         "Hi,\n\nThe report is attached. Let me know if you have questions.\n\nBest regards",
         "added a greeting (\"hi\")"},
        {"greeting in front", "send the file to Mary before noon",
         "Hello! Send the file to Mary before noon.", "added a greeting (\"hello\")"},
        {"preamble", "send the file to Mary before noon",
         "Sure! Here's the cleaned text: Send the file to Mary before noon.",
         "added 5 words at the ends"},
        {"new idea added", "remind me to buy milk",
         "Remind me to buy milk. Also, don't forget the eggs!", "added 5 words at the ends"},
        {"one word answered", "hello", "Hello! How can I help you today?",
         "added 6 words at the ends"},
        {"new idea in the middle", "tell Anna the meeting moved to Friday and to bring the slides",
         "Tell Anna the meeting moved to Friday, which works better for everyone, and to bring the "
         "slides.",
         "added 5 words"},
        {"two words replaced", "yes please", "Paris.", "kept 0 of 2 words"},
    };
    for (const auto& c : cases) {
        const CheckedAnswer checked = check_answer(c.raw, c.answer);
        const bool reject = *c.rejected != '\0';
        EXPECT_EQ(checked.verdict, reject ? AnswerVerdict::lost_words : AnswerVerdict::usable)
            << c.name << ": " << checked.reason;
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
