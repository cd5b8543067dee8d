#include <gtest/gtest.h>

#include <string>

#include "text/internal/addresses.h"
#include "text/text.h"

namespace vocarra {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
}

class FixSpokenAddresses : public testing::TestWithParam<Case> {};

TEST_P(FixSpokenAddresses, WritesTheAddress) {
    EXPECT_EQ(fix_spoken_addresses(GetParam().input), GetParam().expected)
        << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Email, FixSpokenAddresses,
    testing::Values(
        Case{"write to mira at acme widgets dot com", "write to mira@acmewidgets.com"},
        Case{"please send it to mira at acme dot com", "please send it to mira@acme.com"},
        Case{"Mira Voss at Acme dot IO", "miravoss@acme.io"},
        Case{"meet me at acme dot com", "meetme@acme.com"},
        // Only stop words in the local part: pass 4 leaves it, the trigger "at" takes it.
        Case{"email me at acme dot com", "email me at acme.com"},
        Case{"bob at home or alice at acme dot com", "bob at homeoralice@acme.com"},
        Case{"zed bo ann lee voss at acme dot com", "zed boannleevoss@acme.com"},
        Case{"mira underscore voss at acme dot com", "mira_voss@acme.com"},
        Case{"mira dot voss at acme dot com", "miradotvoss@acme.com"},
        Case{"mira at mail dot acme dot com", "mira at mail dot acme.com"},
        Case{"bob at home and acme dot com", "bob at home and acme.com"},
        // Five domain words are allowed; the last of them may be a refused word.
        Case{"ann at a b c d e dot org", "ann@abcde.org"},
        Case{"ann at big go dot org", "ann@biggo.org"},
        Case{"ann at go big dot org", "ann at go big.org"},
        Case{"ann at big dot dot org", "ann@bigdot.org"},
        // A comma and line breaks before "dot"; a refused word counts with a hyphen behind.
        Case{"ann at acme, dot com", "ann@acme.com"}, Case{"ann at acme\ndot\tcom", "ann@acme.com"},
        Case{"at-home lee at acme dot com", "at-homelee@acme.com"},
        Case{"ann at on-line shop dot com", "ann at on-line shop.com"},
        // The last local part word takes no apostrophe; an earlier one may.
        Case{"o'neil lee at acme dot com", "o'neillee@acme.com"},
        Case{"Hi, Ann at acme dot com", "Hi, ann@acme.com"},
        Case{"ANN AT ACME DOT COM", "ann@acme.com"},
        Case{"ann at acme dot community", "ann at acme dot community"},
        Case{"ann at acme dot uk", "ann at acme dot uk"},
        Case{"meet me at noon", "meet me at noon"}));

INSTANTIATE_TEST_SUITE_P(
    Web, FixSpokenAddresses,
    testing::Values(
        Case{"www dot acme widgets dot com", "www.acmewidgets.com"},
        Case{"w w w dot acme dot net", "www.acme.net"}, Case{"WWW.acme dot dev", "www.acme.dev"},
        Case{"h t t p s colon slash slash acme dot io", "https://acme.io"},
        Case{"h t t p colon slash slash", "http://"}, Case{"HTTPS slash slash", "HTTPS://"},
        Case{"http :/ /", "http :/ /"}, Case{"h t t p/ /", "h t t p/ /"},
        Case{"https://acme dot io", "https://acme.io"},
        Case{"go to acme widgets dot shop", "go to acmewidgets.shop"},
        Case{"Visit Acme Widgets dot Online", "Visit acmewidgets.online"},
        Case{"the site is acme dot com", "the site is acme.com"},
        // The leftmost trigger wins, and the words behind it become the address.
        Case{"visit site acme dot com", "visit siteacme.com"},
        Case{"web site acme dot com", "web site acme.com"},
        Case{"goto acme dot xyz", "goto acme.xyz"},
        Case{"check out my very cool big site dot app", "check out my very cool big site.app"},
        Case{"checkout my cool big site dot app", "checkout mycoolbigsite.app"},
        Case{"Acme Widgets dot com", "Acme widgets.com"}, Case{"acme, dot com", "acme.com"},
        Case{"acme dot com slash pricing", "acme.com/pricing"},
        Case{"www dot acme dot com slash docs slash intro", "www.acme.com/docs slash intro"},
        Case{"mail ann at acme dot com slash x", "mail ann@acme.com/x"},
        Case{"a@ slash b", "a@ slash b"}, Case{"acme.comx slash b", "acme.comx slash b"},
        Case{"acme dot uk", "acme dot uk"}, Case{"acme dot community", "acme dot community"},
        Case{"the underscore key", "the _ key"}, Case{"underscores", "underscores"}));

TEST(Merge, RemovesWhiteSpaceAndLowersLetters) {
    EXPECT_EQ(_merge("Acme \t Widgets\n"), "acmewidgets");
    EXPECT_EQ(_merge(""), "");
}

TEST(EmailRepl, DropsStopWordsFromTheFrontOnly) {
    EXPECT_EQ(_email_repl("send it to Mira", "acme", "COM", "whole"), "send it to mira@acme.com");
    EXPECT_EQ(_email_repl("Mira to", "Acme Widgets", "io", "whole"), "mirato@acmewidgets.io");
    EXPECT_EQ(_email_repl("Please Email", "acme", "com", "Please Email at acme dot com"),
              "Please Email at acme dot com");
}

TEST(FixSpokenAddressesSafety, OddInputsGiveAResult) {
    EXPECT_EQ(fix_spoken_addresses(""), "");
    EXPECT_EQ(fix_spoken_addresses("\xff at acme dot com"), "\xff at acme.com");
}

}  // namespace
}  // namespace vocarra
