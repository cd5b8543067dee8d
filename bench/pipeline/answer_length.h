#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "text/cleaner/chat_model.h"
#include "text/cleaner/llama_chat.h"

namespace vocarra::bench {

// How a cleanup answer is written in the benchmarks. A generated model cannot clean and
// ends its turn at random or never. By default the answer is a copy of the dictated text
// (of the piece alone, for a piece after earlier ones), as a cleanup mostly is: each token
// written by a pass of its own, one token a pass (what prompt lookup saves on a real
// model is bench_lookup's to say), then the end of the turn. The kept-words check takes
// it, and the next piece finds it in the context as it would a real answer. With `full`,
// the model writes up to the cleaner's token limit instead.
void shape_answer(bool full, std::string_view text, CompletionOptions& options);

// The engine's chat model: llama.cpp with the kept context, as in the program, with its
// answers shaped by shape_answer(). Notes the last completion's figures.
class FixedLengthChat final : public ChatModel {
  public:
    FixedLengthChat(std::unique_ptr<LlamaChat> inner, bool full)
        : inner_(std::move(inner)), full_(full) {}
    void prepare(const std::string& system) override { inner_->prepare(system); }
    void prepare_turn(const ChatRequest& next) override { inner_->prepare_turn(next); }
    std::string complete(const ChatRequest& request) override;
    CompletionStats last_stats() const;

  private:
    std::unique_ptr<LlamaChat> inner_;
    bool full_;
    mutable std::mutex stats_mutex_;
    CompletionStats stats_;
};

}  // namespace vocarra::bench
