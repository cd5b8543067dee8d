// Drafting by prompt lookup: which tokens are proposed for which written tail.
#include "text/cleaner/prompt_lookup.h"

#include <gtest/gtest.h>

namespace vocarra {
namespace {

using Tokens = std::vector<std::int32_t>;

TEST(PromptLookup, DraftsWhatFollowsTheLongestTailFound) {
    struct Case {
        const char* name;
        Tokens source, written;
        std::size_t max;
        Tokens draft;
    };
    const std::vector<Case> cases = {
        {"one token", {1, 2, 3, 4}, {2}, 8, {3, 4}},
        {"capped at max", {1, 2, 3, 4, 5, 6}, {1}, 2, {2, 3}},
        {"max 0", {1, 2, 3}, {1}, 0, {}},
        {"nothing written", {1, 2, 3}, {}, 8, {}},
        {"not in the source", {1, 2, 3}, {9}, 8, {}},
        {"found only at the end: nothing follows", {1, 2, 3}, {3}, 8, {}},
        // 7 follows 5 twice; the three-token tail 4 5 picks the second place.
        {"longer tail wins", {5, 7, 1, 4, 5, 8, 9}, {4, 5}, 2, {8, 9}},
        // No tail in the source: the answer's own earlier tokens, latest place first.
        // One token is enough only for the answer's first token.
        {"one token later in the answer", {1, 2, 3}, {7, 2}, 8, {}},
        {"answer repeats itself", {1, 2}, {7, 8, 9, 7, 8, 6, 7, 8}, 3, {6, 7, 8}},
        {"answer repeats one token only", {1, 2}, {7, 8, 9, 8}, 3, {}},
        {"answer's tail is not its own draft", {1, 2}, {7, 8}, 3, {}},
    };
    for (const auto& c : cases) {
        PromptLookup lookup(c.source);
        EXPECT_EQ(lookup.draft(c.written, c.max), c.draft) << c.name;
    }
}

TEST(PromptLookup, FollowsTheSourceInOrderAfterAcceptedDrafts) {
    // "a b c a b d": after a b c was copied, the next "a b" is the second one.
    const Tokens source = {1, 2, 3, 1, 2, 4};
    PromptLookup lookup(source);
    EXPECT_EQ(lookup.draft(Tokens{1}, 2), (Tokens{2, 3}));
    lookup.accepted(2);  // written: 1 2 3
    EXPECT_EQ(lookup.draft(Tokens{1, 2, 3, 1}, 2), (Tokens{2, 4}));
    lookup.accepted(0);  // the sampler wrote 5 instead
    // With no place at or after the cursor, the first place.
    EXPECT_EQ(lookup.draft(Tokens{1, 2, 3, 1, 5, 2, 3}, 1), (Tokens{1}));
    EXPECT_EQ(lookup.draft(Tokens{2}, 1), (Tokens{4}));
}

}  // namespace
}  // namespace vocarra
