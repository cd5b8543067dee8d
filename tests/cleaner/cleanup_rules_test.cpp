// The pure rules around a cleanup completion: limits, the system message, answer checks.
#include "text/cleaner/cleanup_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/cleaner/local_cleaner.h"

namespace vocarra {
namespace {

std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += (i ? " " : "") + std::string("word");
    }
    return s;
}

TEST(CleanupRules, TokenLimitGrowsWithTheWordCount) {
    struct Case {
        std::string raw;
        int limit;
    };
    const std::vector<Case> cases = {
        {"", 64},
        {words(13), 64},
        {words(14), 67},  // 35 + 32
        {words(15), 69},  // floor(37.5) + 32
        {words(100), 282},
        {"  \t\n ", 64},
        // Runs of any white space (tabs, line breaks, no-break and ideographic spaces) split words.
        {"a\tb\nc\u00a0d\u3000e  f g h i j k l m n", 67},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanup_token_limit(c.raw), c.limit) << '"' << c.raw << '"';
    }
}

TEST(CleanupRules, InstructionsAreNineLinesWithoutAFinalLineFeed) {
    const std::string s(CLEANUP_INSTRUCTIONS);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
    EXPECT_TRUE(s.starts_with("You clean up voice-dictated text. Rewrite the raw spoken"));
    EXPECT_TRUE(
        s.ends_with("- Output ONLY the cleaned text. No preamble, no quotes, no explanations."));
    EXPECT_NE(s.find("\nRules:\n- Remove filler words (um, uh, like when used as filler, you "
                     "know, so at sentence starts).\n"),
              std::string::npos);
}

TEST(CleanupRules, VocabularyLineHoldsTheFirstFortyEntries) {
    EXPECT_EQ(cleanup_system_message({}), CLEANUP_INSTRUCTIONS);

    EXPECT_EQ(cleanup_system_message({"Ana", "ana@x.com", "x.com"}),
              std::string(CLEANUP_INSTRUCTIONS) +
                  "\n- Keep these names/emails/websites EXACTLY as written: Ana, ana@x.com, x.com");

    std::vector<std::string> fifty;
    for (int i = 1; i <= 50; ++i) {
        fifty.push_back("w" + std::to_string(i));
    }
    const std::string msg = cleanup_system_message(fifty);
    const std::string line = msg.substr(msg.rfind('\n') + 1);
    EXPECT_TRUE(line.ends_with(", w39, w40")) << line;
    EXPECT_EQ(line.find("w41"), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 39);
}

TEST(CleanupRules, AnswerLosesWhiteSpaceAndQuotesAtItsEnds) {
    struct Case {
        std::string answer, tidy;
    };
    const std::vector<Case> cases = {
        {"Hello there.", "Hello there."},
        {"  \n\"Hello there.\"\n ", "Hello there."},
        {"\"\"Hello\"\"", "Hello"},
        {"\" Hello \"", "Hello"},  // white space inside the quotes goes too
        {"She said \"hi\" to me.", "She said \"hi\" to me."},
        {"\"She said \"hi\"\"", "She said \"hi"},
        {"Line one.\n\nLine two.", "Line one.\n\nLine two."},
        {"\u00a0Hi\u3000", "Hi"},
        {" \" \n \" ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tidy_answer(c.answer), c.tidy) << '"' << c.answer << '"';
    }
}

TEST(CleanupRules, AnswerLengthLimitCountsCharacters) {
    const std::string raw20 = "abcdefghij klmnopqrs";  // 20 characters
    ASSERT_EQ(count_code_points(raw20), 20u);
    // The answers keep the dictated words, so only their length decides.
    const std::string answer80 = raw20 + ' ' + std::string(59, 'x');
    EXPECT_EQ(usable_answer(raw20, answer80), answer80);
    EXPECT_EQ(usable_answer(raw20, answer80 + 'x'), std::nullopt);
    // Measured after tidying: quotes and spaces around do not count.
    EXPECT_TRUE(usable_answer(raw20, "  \"" + answer80 + "\"  ").has_value());
    EXPECT_EQ(usable_answer(raw20, "\" \""), std::nullopt);

    // Code points, not bytes: 20 two-byte letters allow 80 three-byte characters (of the
    // same script: an answer in another script is another language).
    std::string raw_umlauts;
    for (int i = 0; i < 20; ++i) {
        raw_umlauts += "\u00e4";
    }
    std::string answer_long;
    for (int i = 0; i < 80; ++i) {
        answer_long += "\u1e01";
    }
    EXPECT_TRUE(usable_answer(raw_umlauts, answer_long).has_value());
    EXPECT_FALSE(usable_answer(raw_umlauts, answer_long + "\u1e01").has_value());
}

TEST(CleanupRules, CodePointsOfBrokenUtf8CountByteByByte) {
    EXPECT_EQ(count_code_points("a\xff"
                                "b"),
              3u);
    EXPECT_EQ(count_code_points("\xe4\xb8"), 2u);  // a cut-off three-byte sequence
    EXPECT_EQ(count_code_points("\U0001F600"), 1u);
}

TEST(CleanupRules, ACharacterCutByTheTokenLimitIsDropped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ok", "ok"},
        {"caf\xc3", "caf"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xe4\xb8", "a"},
        {"a\xe4\xb8\xad", "a\xe4\xb8\xad"},
        {"a\xf0\x9f\x98", "a"},
        {"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
        {"", ""},
    };
    for (auto [in, out] : cases) {
        drop_cut_character(in);
        EXPECT_EQ(in, out);
    }
}

TEST(CleanupRules, BytesThatAreNotUtf8AreDropped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"a\xca b", "a b"},              // a lead byte without its continuation
        {"a\x80\xbf b", "a b"},          // stray continuation bytes
        {"a\xc0\xaf b", "a b"},          // overlong form of '/'
        {"a\xed\xa0\x80 b", "a b"},      // a surrogate
        {"a\xf4\x90\x80\x80 b", "a b"},  // beyond U+10FFFF
        {"a\xff\xfe b\xe4\xb8", "a b"},  // never valid; a cut character at the end
        {"", ""},
    };
    for (auto [in, out] : cases) {
        drop_invalid_utf8(in);
        EXPECT_EQ(in, out);
    }
}

TEST(CleanupRules, ThreadsAreHalfTheProcessorsButAtLeastTwo) {
    struct Case {
        std::optional<unsigned> processors;
        int threads;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 2}, {0u, 2}, {1u, 2}, {2u, 2}, {3u, 2}, {4u, 2}, {5u, 2}, {6u, 3}, {16u, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleaner_thread_count(c.processors), c.threads)
            << (c.processors ? std::to_string(*c.processors) : "unknown");
    }
}

// The English prompt is as it was; another language's names the language after the rules.
TEST(CleanupRules, AnotherLanguageIsNamedAndKept) {
    EXPECT_EQ(cleanup_system_message({}, ENGLISH), CLEANUP_INSTRUCTIONS);
    EXPECT_EQ(cleanup_system_message({"Ana"}, ENGLISH), cleanup_system_message({"Ana"}));
    const std::string german = cleanup_system_message({"Ana"}, Language{"de"});
    EXPECT_EQ(german, std::string(CLEANUP_INSTRUCTIONS) + kept_language_line(Language{"de"}) +
                          "\n- Keep these names/emails/websites EXACTLY as written: Ana");
    EXPECT_EQ(kept_language_line(Language{"de"}),
              "\n- The dictation is in German. Write the cleaned text in German. Do NOT translate "
              "it into English or any other language; keep words of other languages (names, "
              "brands, terms) as they were said.");
    EXPECT_NE(cleanup_system_message({}, Language{"ja"}).find("in Japanese."), std::string::npos);
}

}  // namespace
}  // namespace vocarra
