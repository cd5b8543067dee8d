#pragma once

#include <string>

#include "bench/pipeline/answer_length.h"

namespace vocarra::bench {

// The answers a result or target line was measured with, for that line: "copies",
// "drafted copies, an upper bound", "full answers", or "none (fast mode)" where nothing
// was cleaned by the model.
std::string answers_label(AnswerShape shape, bool model_cleans);

// The end of a target line. Drafted copies are accepted whole by prompt lookup, so their
// figures are a bound no real model reaches: a run with them is never said to meet (or
// miss) a target.
std::string target_verdict(AnswerShape shape, bool reached);

}  // namespace vocarra::bench
