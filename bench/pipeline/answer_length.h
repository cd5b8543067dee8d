#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "text/cleaner/chat_model.h"
#include "text/cleaner/llama_chat.h"

namespace vocarra::bench {

// How a cleanup answer is written in the benchmarks. A generated model cannot clean and
// ends its turn at random or never.
enum class AnswerShape {
    // A copy of the dictated text (of the piece alone, for a piece after earlier ones), as
    // a cleanup mostly is: each token written by a pass of its own, then the end of the
    // turn. The kept-words check takes it, and the next piece finds it in the context as
    // it would a real answer. What prompt lookup saves on a real model is bench_lookup's
    // to say.
    copy,
    // The same copy with prompt lookup's drafts, which it accepts: what a model that copies
    // the text as written would gain (an upper bound for one that changes some of it).
    drafted_copy,
    // The model writes up to the cleaner's token limit.
    full,
};

void shape_answer(AnswerShape shape, std::string_view text, CompletionOptions& options);

// The engine's chat model: llama.cpp with the kept context, as in the program, with its
// answers shaped by shape_answer(). Notes the last completion's figures.
class FixedLengthChat final : public ChatModel {
  public:
    FixedLengthChat(std::unique_ptr<LlamaChat> inner, AnswerShape shape)
        : inner_(std::move(inner)), shape_(shape) {}
    void prepare(const std::string& system) override { inner_->prepare(system); }
    void prepare_turn(const ChatRequest& next) override { inner_->prepare_turn(next); }
    std::string complete(const ChatRequest& request) override;
    CompletionStats last_stats() const;

  private:
    std::unique_ptr<LlamaChat> inner_;
    AnswerShape shape_;
    mutable std::mutex stats_mutex_;
    CompletionStats stats_;
};

}  // namespace vocarra::bench
