#include "bench/pipeline/answer_length.h"

#include "text/cleaner/piece_prompt.h"

namespace vocarra::bench {

void shape_answer(AnswerShape shape, std::string_view text, CompletionOptions& options) {
    switch (shape) {
        case AnswerShape::copy:
            options.forced_answer = std::string(text);
            options.lookup_draft_max = 0;
            break;
        case AnswerShape::drafted_copy:
            options.forced_answer = std::string(text);
            break;
        case AnswerShape::full:
            options.stop_at_end = false;
            break;
    }
}

std::string FixedLengthChat::complete(const ChatRequest& request) {
    CompletionOptions options;  // the kept context, as the program has it
    shape_answer(shape_, piece_of_user_message(request.user), options);
    CompletionStats stats;
    std::string answer = inner_->complete(request, options, &stats);
    std::lock_guard guard(stats_mutex_);
    stats_ = stats;
    return answer;
}

CompletionStats FixedLengthChat::last_stats() const {
    std::lock_guard guard(stats_mutex_);
    return stats_;
}

}  // namespace vocarra::bench
