#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "text/text.h"

namespace vocarra {
namespace {

struct Case {
    const char* input;
    std::vector<Replacement> list;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
}

class ApplyReplacements : public testing::TestWithParam<Case> {};

TEST_P(ApplyReplacements, CorrectsTheText) {
    EXPECT_EQ(apply_replacements(GetParam().input, GetParam().list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Matching, ApplyReplacements,
    testing::Values(
        Case{"I met mira voss today", {{"mira voss", "Mira Voss"}}, "I met Mira Voss today"},
        Case{"I met MIRA VOSS today", {{"mira voss", "Mira Voss"}}, "I met Mira Voss today"},
        Case{"mira  voss, mira\nvoss", {{"mira voss", "Mira Voss"}}, "mira  voss, mira\nvoss"},
        Case{"concatenate cats cat's cat_x 2cat",
             {{"cat", "Kat"}},
             "concatenate cats Kat's cat_x 2cat"},
        Case{"(cat) cat-like cat", {{"cat", "Kat"}}, "(Kat) Kat-like Kat"},
        Case{"acme or Acme", {{" acme ", "Acme"}}, "Acme or Acme"},
        Case{"a b", {{" \t ", "x"}}, "a b"}, Case{"say um now", {{"um", ""}}, "say  now"},
        // Only the neighbours are tested, not word boundaries inside heard.
        Case{"ask mr. vance", {{"mr.", "Mr."}}, "ask Mr. vance"},
        Case{"'cause I can", {{"'cause", "because"}}, "because I can"},
        Case{"ask mr.x", {{"mr.", "Mr."}}, "ask mr.x"},
        // No character of heard is special.
        Case{"c++ and c+ and cc", {{"c++", "C++"}}, "C++ and c+ and cc"},
        Case{"a.b axb", {{"a.b", "AB"}}, "AB axb"}, Case{"x\\Ey \\E", {{"\\E", "e"}}, "x\\Ey e"},
        Case{"Élan ÉLAN élan", {{"élan", "Elan"}}, "Elan Elan Elan"},
        // Left to right, no overlaps, and what typed wrote is not searched again.
        Case{"aa aa aa", {{"aa aa", "X"}}, "X aa"}, Case{"bob", {{"bob", "bob bob"}}, "bob bob"},
        Case{"foo foo", {{"foo", "foo-foo"}}, "foo-foo foo-foo"},
        // A backslash in typed is inserted as written.
        Case{"path", {{"path", "C:\\dir\\1 $1 \\g<0>"}}, "C:\\dir\\1 $1 \\g<0>"}));

INSTANTIATE_TEST_SUITE_P(
    Lists, ApplyReplacements,
    testing::Values(Case{"alpha", {{"alpha", "beta"}, {"beta", "gamma"}}, "gamma"},
                    Case{"alpha", {{"beta", "gamma"}, {"alpha", "beta"}}, "beta"},
                    Case{"keep this", {}, "keep this"},
                    // An entry that cannot be used is skipped; the later ones still apply.
                    Case{"one two", {{"\xff", "x"}, {"two", "2"}}, "one 2"}));

TEST(ApplyReplacementsFromSettings, MalformedEntriesAreSkipped) {
    const auto list = replacements_from_json(Json::parse(R"([
        ["only one"], ["num", 5], 7, null, [1, "x"],
        ["three", "3", "ignored"], ["four", "4"]
    ])"));
    EXPECT_EQ(apply_replacements("num three four only one", list), "num 3 4 only one");
    EXPECT_EQ(apply_replacements("text", replacements_from_json(Json())), "text");
    EXPECT_EQ(apply_replacements("text", replacements_from_json(Json::parse(R"({"a":"b"})"))),
              "text");
}

TEST(ApplyReplacementsGrowth, EntriesThatFeedEachOtherCannotExplodeTheText) {
    // Each entry turns every "a" into ten, so the text would grow 10^12 times.
    const std::vector<Replacement> list(12, Replacement{"a", "a a a a a a a a a a"});
    const std::string out = apply_replacements("a", list);
    EXPECT_LE(out.size(), 64u * 1024);
    EXPECT_EQ(out.substr(0, 3), "a a");
    // A later entry that shrinks the text still applies.
    std::vector<Replacement> then_shrink = list;
    then_shrink.push_back({"a", ""});
    EXPECT_EQ(apply_replacements("a", then_shrink).find('a'), std::string::npos);
}

}  // namespace
}  // namespace vocarra
