#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/limited_wait.h"
#include "text/internal/pattern.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

TEST(Pattern, ReplacesLeftToRightWithoutLookingAtWhatItWrote) {
    const Pattern p("a+", Pattern::Case::INSENSITIVE);
    EXPECT_EQ(p.replace_all_literal("xaAx a", "aa"), "xaax aa");
    // The neighbours of a match are read from the text as it was, not as it is being written.
    const Pattern q("(?<!b)c", Pattern::Case::SENSITIVE);
    EXPECT_EQ(q.replace_all_literal("cc", "b"), "bb");
}

TEST(Pattern, AMatchLimitErrorLeavesThePassOut) {
    // Nested repeats on a text that almost fits take exponential time: the search is cut off.
    const Pattern runaway("(a+)+b", Pattern::Case::SENSITIVE);
    const std::string text = std::string(40, 'a') + "cb";
    EXPECT_FALSE(runaway.replace_all_literal(text, "x").has_value());
    std::string t = text;
    apply_pass(runaway, t, [](const MatchView&, std::string& out) { out += 'x'; });
    EXPECT_EQ(t, text);
}

TEST(Pattern, BadPatternThrows) {
    EXPECT_THROW(Pattern("(", Pattern::Case::SENSITIVE), std::invalid_argument);
}

TEST(Unicode, WhiteSpaceIsTheSameAsThePatternsSee) {
    // Every code point once, in one text; the pattern marks the white-space ones.
    std::string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c >= 0xE000) {
            unicode::append_utf8(all, c);
        }
    }
    std::vector<bool> pcre_space(0x110000, false);
    const Pattern space(R"(\s)", Pattern::Case::SENSITIVE);
    ASSERT_TRUE(space.replace_all(all, [&](const MatchView& m, std::string&) {
        pcre_space[unicode::decode(m.group(0), 0).value] = true;
    }));
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(unicode::is_space(c), bool(pcre_space[c])) << "U+" << std::hex << uint32_t(c);
    }
}

TEST(Unicode, LowerCaseAndWords) {
    EXPECT_EQ(unicode::to_lower("ÉLAN Straße İ ΣΑ Ǆ"), "élan straße i\u0307 σα ǆ");
    EXPECT_EQ(unicode::to_lower("A\xff"), "a\xff");
    EXPECT_EQ(unicode::split_words(" a\u00a0b\u2028c  "),
              (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_EQ(unicode::trim("\u3000 x y\t"), "x y");
}

// The corrections share compiled patterns between threads.
TEST(ApplyReplacementsThreads, ManyThreadsGetTheSameResult) {
    std::vector<Replacement> list;
    for (int i = 0; i < 50; ++i) {
        list.push_back({"w" + std::to_string(i), "W" + std::to_string(i)});
    }
    const std::string text = "w1 w2 w3 w49 w50";
    const std::string expected = "W1 W2 W3 W49 w50";
    std::deque<test::LimitedThread> threads;
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                results[t] = apply_replacements(text, list);
            }
        });
    }
    for (auto& th : threads) {
        th.join("a thread's replacements");
    }
    for (const auto& r : results) {
        EXPECT_EQ(r, expected);
    }
}

}  // namespace
}  // namespace vocarra
