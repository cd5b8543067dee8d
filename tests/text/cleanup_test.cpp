#include <gtest/gtest.h>

#include <string>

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

class FastCleanup : public testing::TestWithParam<Case> {};

TEST_P(FastCleanup, GivesTheTidiedText) {
    EXPECT_EQ(fast_cleanup(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(EmptyResults, FastCleanup,
                         testing::Values(Case{"", ""}, Case{" \t\n ", ""}, Case{"um, uh", ""},
                                         Case{"Um. Hmm", ""}));

INSTANTIATE_TEST_SUITE_P(
    Fillers, FastCleanup,
    testing::Values(
        Case{"um so i think we should uh go", "So I think we should go."},
        // Form 12 takes "okay so"; the scan resumes behind it, where "yeah" alone stays.
        Case{"okay so yeah", "Yeah."},
        // "uh" fits the first two letters of "uhm" but not the boundary: form 3 takes it.
        Case{"well uhm sure", "Well sure."}, Case{"uhmm UHHH erMM hmmm mmm ahh ok", "Ok."},
        Case{"ummm, I see", "I see."}, Case{"Well, um, maybe", "Well, maybe."},
        Case{"I mean it", "It."}, Case{"what kind of day", "What day."},
        Case{"you know, sort of fine", "Fine."}, Case{"Okay so we start", "We start."},
        Case{"Okay, so we start", "Okay, so we start."},
        Case{"okay  so we start", "Okay so we start."}, Case{"you\tknow it", "You\tknow it."},
        Case{"you know it works right? yes", "It works right? Yes."},
        Case{"right?ok fine", "Ok fine."}, Case{"is that right?", "Is that right?"},
        Case{"hm okay", "Hm okay."}, Case{"m is a letter", "M is a letter."},
        Case{"umbrella", "Umbrella."}, Case{"uh-huh", "-huh."},
        // The white space on both sides of a filler ends as one space.
        Case{"a\tum\nb", "A b."}, Case{"a\tum", "A."}));

INSTANTIATE_TEST_SUITE_P(
    Repeats, FastCleanup,
    testing::Values(Case{"it was like, like really big", "It was like really big."},
                    Case{"like like like", "Like."}, Case{"I like, like it", "I like it."},
                    Case{"like likely", "Like likely."},
                    Case{"I um I think the the plan is fine", "I think the plan is fine."},
                    Case{"The the end", "The end."}, Case{"no, no", "No, no."},
                    Case{"that that's it", "That's it."}, Case{"don't t", "Don't."},
                    Case{"we we We   we go", "We go."}, Case{"it's it's fine", "It's fine."},
                    Case{"go go-kart", "Go-kart."}, Case{"a b a b", "A b a b."},
                    Case{"Élan élan", "Élan."}));

INSTANTIATE_TEST_SUITE_P(
    Punctuation, FastCleanup,
    testing::Values(Case{"hello , world", "Hello, world."}, Case{"what ?", "What?"},
                    Case{"ok . next", "Ok. Next."}, Case{"wait \t ; then :", "Wait; then:."},
                    Case{", and then", "And then."}, Case{" ;.: go", "Go."}, Case{"!wow", "!wow."},
                    Case{"?why", "?why."}, Case{"thanks,", "Thanks,."}, Case{"count 3", "Count 3."},
                    Case{"say \"hi\"", "Say \"hi\"."}, Case{"done!", "Done!"}));

INSTANTIATE_TEST_SUITE_P(
    Capitals, FastCleanup,
    testing::Values(Case{"i'm sure i am", "I'm sure I am."},
                    Case{"i'll go, i've gone", "I'll go, I've gone."},
                    Case{"pi is iffy", "Pi is iffy."}, Case{"élan matters", "élan matters."},
                    Case{"one. élan", "One. élan."}, Case{"end.next", "End.next."},
                    Case{"what? no! yes. ok", "What? No! Yes. Ok."},
                    Case{"one.\u00a0two", "One.\u00a0Two."},
                    // A single line break survives and does not start a sentence.
                    Case{"first line\nsecond line", "First line\nsecond line."},
                    Case{"first line.\nsecond line", "First line.\nSecond line."},
                    Case{"  two  spaces\t\tand tabs ", "Two spaces and tabs."}));

TEST(FastCleanupSafety, OddInputsGiveAResult) {
    // Bytes that are not UTF-8 pass through without harm.
    EXPECT_EQ(fast_cleanup("\xff um \xfe"), "\xff \xfe.");
    const std::string nul("a\0b", 3);
    EXPECT_EQ(fast_cleanup(nul), std::string("A\0b.", 4));
}

}  // namespace
}  // namespace vocarra
