#include "bench/pipeline/answer_length.h"

#include "text/cleaner/piece_prompt.h"

namespace vocarra::bench {

void shape_answer(bool full, std::string_view text, CompletionOptions& options) {
    if (full) {
        options.stop_at_end = false;
        return;
    }
    options.forced_answer = std::string(text);
    options.lookup_draft_max = 0;
}

std::string FixedLengthChat::complete(const ChatRequest& request) {
    CompletionOptions options;  // the kept context, as the program has it
    shape_answer(full_, piece_of_user_message(request.user), options);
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
