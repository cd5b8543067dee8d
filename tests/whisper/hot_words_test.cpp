#include "engine/whisper/hot_words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vocarra {
namespace {

using ::testing::ElementsAre;

TEST(HintEntries, SplitsAtCommasTrimsAndDropsBlanks) {
    EXPECT_THAT(hint_entries("Vocarra, jo@example.com,  Dr. Ng ,, "),
                ElementsAre("Vocarra", "jo@example.com", "Dr. Ng"));
    EXPECT_THAT(hint_entries(""), ElementsAre());
    EXPECT_THAT(hint_entries("   "), ElementsAre());
}

// Words: [10, 11, 12] and [20]. Logits of 30 tokens, all 0 except a ruled-out one.
TEST(HotWords, BonusesDependOnWhatWasDecoded) {
    const HotWords words({{10, 11, 12}, {20}, {}});
    struct Case {
        const char* name;
        std::vector<int> decoded;
        std::vector<std::pair<int, float>> expected;  // token, bonus; all others 0
    };
    const Case cases[] = {
        {"nothing decoded: first tokens", {}, {{10, 1.0f}, {20, 1.0f}}},
        {"unrelated text: first tokens", {1, 2}, {{10, 1.0f}, {20, 1.0f}}},
        {"word started: next token", {1, 10}, {{11, 4.0f}, {20, 1.0f}}},
        {"two tokens in: last token", {10, 11}, {{12, 4.0f}, {20, 1.0f}}},
        {"word finished: first tokens again", {10, 11, 12}, {{10, 1.0f}, {20, 1.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> logits(30, 0.0f);
        words.apply(c.decoded, logits);
        std::vector<float> want(30, 0.0f);
        for (auto [t, b] : c.expected) {
            want[static_cast<std::size_t>(t)] = b;
        }
        EXPECT_EQ(logits, want);
    }
}

TEST(HotWords, RuledOutTokensStayRuledOutAndTokensOutsideTheTextRangeAreLeftAlone) {
    const HotWords words({{5}, {40}});
    std::vector<float> logits(30, 0.0f);
    logits[5] = -std::numeric_limits<float>::infinity();
    words.apply({}, logits);
    EXPECT_TRUE(std::isinf(logits[5]));
}

TEST(HotWords, OverlongEntriesAreLeftOut) {
    const HotWords words({std::vector<int>(HotWords::MAX_TOKENS + 1, 3)});
    EXPECT_TRUE(words.empty());
}

}  // namespace
}  // namespace vocarra
