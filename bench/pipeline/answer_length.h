#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "text/cleaner/chat_model.h"
#include "text/cleaner/llama_chat.h"

namespace vocarra::bench {

// How many tokens a cleanup answer gets. A generated model writes its end-of-turn token
// at random or never, so left alone it mostly runs to the cleaner's limit (2.5 tokens a
// word and more); a real model stops once it has written the tidied text, which is about
// as long as the dictation: 1.3 tokens a word of English (of the piece alone, for a
// piece shown after its context). That length (at most the
// limit), or the limit itself when `full` is set. Every answer is exactly that long,
// whatever the model samples, so two runs on the same text do the same work.
int answer_tokens(bool full, const std::string& user, int limit);

// The engine's chat model: llama.cpp with the kept system prefix, as in the program, but
// its answers are as long as answer_tokens() says. Notes the last completion's figures.
class FixedLengthChat final : public ChatModel {
  public:
    FixedLengthChat(std::unique_ptr<LlamaChat> inner, bool full)
        : inner_(std::move(inner)), full_(full) {}
    void prepare(const std::string& system) override { inner_->prepare(system); }
    std::string complete(const ChatRequest& request) override;
    CompletionStats last_stats() const;

  private:
    std::unique_ptr<LlamaChat> inner_;
    bool full_;
    mutable std::mutex stats_mutex_;
    CompletionStats stats_;
};

}  // namespace vocarra::bench
