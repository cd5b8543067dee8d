#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/text.h"

namespace vocarra {
namespace {

struct Case {
    const char* original;
    const char* edited;
    std::optional<Replacement> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.original) << " -> " << testing::PrintToString(c.edited);
}

class LearnFromEdit : public testing::TestWithParam<Case> {};

TEST_P(LearnFromEdit, LearnsOneShortReplace) {
    const auto learned = learn_from_edit(GetParam().original, GetParam().edited);
    ASSERT_EQ(learned.has_value(), GetParam().expected.has_value());
    if (learned) {
        EXPECT_EQ(learned->heard, GetParam().expected->heard);
        EXPECT_EQ(learned->typed, GetParam().expected->typed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Learned, LearnFromEdit,
    testing::Values(
        Case{"send it to mira vos today", "send it to Mira Voss today", Replacement{"vos", "Voss"}},
        Case{"we use data grid daily", "we use DataGrid daily",
             Replacement{"data grid", "DataGrid"}},
        Case{"call bob.", "call Rob.", Replacement{"bob", "Rob"}},
        Case{"say hi, bob!", "say hi, Rob?!", Replacement{"bob", "Rob"}},
        // Inner punctuation and the case of the words stay; white space becomes one space.
        Case{"the e.g. Case here", "the i.e.\tKase  here", Replacement{"e.g. Case", "i.e. Kase"}},
        Case{"ÉLAN vital is odd", "élan vital is even", Replacement{"odd", "even"}},
        Case{"a b c d e f g end", "a X end", Replacement{"b c d e f g", "X"}},
        Case{"start X end", "start a b c d e f end", Replacement{"X", "a b c d e f"}}));

INSTANTIATE_TEST_SUITE_P(
    NothingLearned, LearnFromEdit,
    testing::Values(Case{"ok.", "OK!", std::nullopt},
                    Case{"the cat sat on the mat", "the dog sat on the rug", std::nullopt},
                    Case{"see you", "see you soon", std::nullopt},
                    Case{"see you soon", "see you", std::nullopt},
                    Case{"wait ... what", "wait now what", std::nullopt},
                    Case{"wait now what", "wait ?! what", std::nullopt},
                    Case{"a b c d e f g h end", "a X end", std::nullopt},
                    Case{"start X end", "start a b c d e f g end", std::nullopt},
                    Case{"Hello there", "hello THERE", std::nullopt},
                    // The keys differ but the phrases are equal ignoring case.
                    Case{"stop. go", "stop go.", std::nullopt}, Case{"", "", std::nullopt},
                    Case{"", "new words", std::nullopt}));

// A learned correction goes last, in place of every one for the same heard words in any
// letter case; the others keep their order.
TEST(WithLearnedCorrection, ReplacesTheSameHeardWordsInAnyCaseAndGoesLast) {
    using List = std::vector<Replacement>;
    struct MergeCase {
        const char* what;
        List list;
        Replacement learned;
        List expected;
    };
    const MergeCase cases[] = {
        {"an empty list", {}, {"vos", "Voss"}, {{"vos", "Voss"}}},
        {"a new heard text", {{"a", "b"}}, {"vos", "Voss"}, {{"a", "b"}, {"vos", "Voss"}}},
        {"another case, moved to the end",
         {{"VOS", "old"}, {"other", "Other"}},
         {"vos", "Voss"},
         {{"other", "Other"}, {"vos", "Voss"}}},
        {"every copy goes",
         {{"Vos", "1"}, {"x", "y"}, {"vOS", "2"}},
         {"vos", "Voss"},
         {{"x", "y"}, {"vos", "Voss"}}},
        // Letters beyond ASCII compare by the Unicode mapping, as learning compares them.
        {"accented capitals",
         {{"\u00C9LAN", "old"}, {"\u0391\u0392", "old"}},
         {"\u00E9lan", "\u00C9lan"},
         {{"\u0391\u0392", "old"}, {"\u00E9lan", "\u00C9lan"}}},
        {"Greek", {{"\u0391\u0392", "old"}}, {"\u03B1\u03B2", "new"}, {{"\u03B1\u03B2", "new"}}},
        {"only the heard side counts",
         {{"vosx", "vos"}, {"vos ", "x"}},
         {"vos", "Voss"},
         {{"vosx", "vos"}, {"vos ", "x"}, {"vos", "Voss"}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(with_learned_correction(c.list, c.learned), c.expected);
    }
}

}  // namespace
}  // namespace vocarra
