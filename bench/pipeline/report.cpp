/*
 * Puts a run's answer shape into words, as a label for its figures and as a target's verdict.
 */
#include "bench/pipeline/report.h"

namespace vocarra::bench {

std::string answers_label(AnswerShape shape, bool model_cleans) {
    // Tested before the shape: drafted_copy without model cleaning reads "none (fast mode)",
    // though target_verdict still leaves that run unjudged.
    if (!model_cleans) {
        return "none (fast mode)";
    }
    switch (shape) {
        case AnswerShape::copy:
            return "copies";
        case AnswerShape::drafted_copy:
            return "drafted copies, an upper bound";
        case AnswerShape::full:
            return "full answers";
    }
    return "unknown";
}

std::string target_verdict(AnswerShape shape, bool reached) {
    if (shape == AnswerShape::drafted_copy) {
        return "not judged: a --drafted-copies run is an upper bound";
    }
    return reached ? "met" : "NOT met";
}

}  // namespace vocarra::bench
