// What pipeline_bench's result and target lines say of the answers they were measured with.
#include "bench/pipeline/report.h"

#include <gtest/gtest.h>

namespace vocarra::bench {
namespace {

TEST(PipelineReport, EveryLineNamesItsAnswersAndDraftedCopiesAreNeverJudged) {
    struct Case {
        AnswerShape shape;
        bool model_cleans;  // best mode
        const char* label;
        const char* reached;  // the verdict of a target within reach
        const char* missed;
    };
    const std::vector<Case> cases = {
        {AnswerShape::copy, true, "copies", "met", "NOT met"},
        {AnswerShape::full, true, "full answers", "met", "NOT met"},
        {AnswerShape::copy, false, "none (fast mode)", "met", "NOT met"},
        {AnswerShape::drafted_copy, true, "drafted copies, an upper bound",
         "not judged: a --drafted-copies run is an upper bound",
         "not judged: a --drafted-copies run is an upper bound"},
        // Fast mode in a drafted run: the run as a whole is not judged.
        {AnswerShape::drafted_copy, false, "none (fast mode)",
         "not judged: a --drafted-copies run is an upper bound",
         "not judged: a --drafted-copies run is an upper bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(answers_label(c.shape, c.model_cleans), c.label);
        EXPECT_EQ(target_verdict(c.shape, true), c.reached);
        EXPECT_EQ(target_verdict(c.shape, false), c.missed);
        if (c.shape == AnswerShape::drafted_copy) {
            EXPECT_EQ(target_verdict(c.shape, true).find("met"), std::string::npos);
            EXPECT_EQ(target_verdict(c.shape, false).find("met"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vocarra::bench
