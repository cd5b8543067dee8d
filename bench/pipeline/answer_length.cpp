#include "bench/pipeline/answer_length.h"

#include <algorithm>
#include <cmath>

#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/piece_prompt.h"

namespace vocarra::bench {

namespace {

constexpr double TOKENS_PER_WORD = 1.3;

}  // namespace

int answer_tokens(bool full, const std::string& user, int limit) {
    if (full) {
        return limit;
    }
    const auto tokens = static_cast<int>(
        std::ceil(TOKENS_PER_WORD * static_cast<double>(count_words(piece_of_user_message(user)))));
    return std::clamp(tokens, 1, std::max(1, limit));
}

std::string FixedLengthChat::complete(const ChatRequest& request) {
    CompletionOptions options;  // the kept context, as the program has it
    options.stop_at_end = false;
    CompletionStats stats;
    ChatRequest fixed = request;
    fixed.max_tokens = answer_tokens(full_, request.user, request.max_tokens);
    std::string answer = inner_->complete(fixed, options, &stats);
    std::lock_guard guard(stats_mutex_);
    stats_ = stats;
    return answer;
}

CompletionStats FixedLengthChat::last_stats() const {
    std::lock_guard guard(stats_mutex_);
    return stats_;
}

}  // namespace vocarra::bench
