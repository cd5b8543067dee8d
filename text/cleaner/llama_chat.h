#pragma once

#include <llama-cpp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text/cleaner/chat_model.h"
#include "text/cleaner/draft_length.h"

namespace vocarra {

inline constexpr int LLM_CONTEXT_TOKENS = 4096;
inline constexpr float CLEANUP_TEMPERATURE = 0.2f;
inline constexpr std::uint32_t CLEANUP_SEED = 1234;
// With a pause hook, a prompt is evaluated in batches of at most this many tokens, so
// the hook is reached every few hundred milliseconds on a small machine, and the speech
// model waits at most a batch for its turn. Per token 16 cost 4 % more than 32 and 8
// cost 32 % more (bench_prompt_eval on two processors: 45, 43 and 57 ms a token).
inline constexpr std::size_t PAUSE_BATCH_TOKENS = 16;

enum class DraftChoice {
    // As many as pay on this machine for the answers seen so far (DraftLength).
    Paying,
    // Every one, up to lookup_draft_max: what the measured choice is compared with.
    All,
};

struct CompletionOptions {
    // Keep what the context holds from the last completion (its prompt and answer) as far
    // as the new prompt starts with the same tokens, and evaluate only the rest: the
    // system message for a new dictation, the newest turn for the next piece of one. Off:
    // every completion starts from an empty context.
    bool reuse_prefix = true;
    // Stop at the model's end-of-turn token. Off (benchmarks): always generate max_tokens.
    bool stop_at_end = true;
    std::uint32_t seed = CLEANUP_SEED;
    // Prompt-lookup decoding: up to this many tokens drafted from the user text are
    // checked in each pass over the weights. The answer is the same token for token as
    // with 0, which decodes one token per pass. Three: ggml's CPU kernels for the Q4_K
    // weights take activations four rows at a time, so where memory sets the pace a pass
    // over 1 + 3 tokens costs about 1.65 times one token, where 1 + 2 costs about 1.8 times
    // and 1 + 7 about 2.6 times (bench_lookup).
    int lookup_draft_max = 3;
    // How many of the drafts found a pass checks.
    DraftChoice draft_choice = DraftChoice::Paying;
    // The text drafts are looked up in; unset: the user message.
    std::optional<std::string> draft_from;
    // Benchmarks: the answer is this text, each of its tokens written by a pass of its own
    // as if sampled, and then the end of the turn. A generated model cannot clean; this
    // gives the cost, and the context, of a model that wrote this answer.
    std::optional<std::string> forced_answer;
};

struct CompletionStats {
    int prompt_tokens = 0;     // the whole formatted prompt
    int reused_tokens = 0;     // of those, taken from the kept context
    int generated_tokens = 0;  // sampled tokens, the end-of-turn token not counted
    int passes = 0;            // evaluations while generating (each one pass over the weights)
    int drafted_tokens = 0;    // tokens drafted by prompt lookup and evaluated
    int accepted_tokens = 0;   // of those, the ones the sampler also chose
    double first_token_ms = 0;
    double total_ms = 0;
};

// Routes llama.cpp's and ggml's own output: errors into our log, the rest nowhere.
// Initialises the backend once; safe to call from any thread.
void init_llama_backend();

// A llama.cpp model with one context, formatting with the model's own chat template.
// After each completion the context keeps the prompt and the answer, so the next
// completion evaluates only what differs: its user turn after the same system message,
// or only its newest turn when it continues the same conversation.
class LlamaChat : public ChatModel {
  public:
    // Loads `file` with a 4096-token context. Throws OutOfMemoryError
    // (core/memory_shortage.h) when memory runs short, else std::runtime_error.
    static std::unique_ptr<LlamaChat> load(const std::filesystem::path& file, int threads);

    void prepare(const std::string& system) override;
    void prepare_turn(const ChatRequest& next) override;
    std::string complete(const ChatRequest& request) override {
        return complete(request, {}, nullptr);
    }
    std::string complete(const ChatRequest& request, const CompletionOptions& options,
                         CompletionStats* stats);
    // A system and a user message alone.
    std::string complete(const std::string& system, const std::string& user, int max_tokens,
                         const CompletionOptions& options = {}, CompletionStats* stats = nullptr);

    int threads() const { return threads_; }
    // The number of tokens the context holds between completions.
    std::size_t kept_tokens() const { return kv_tokens_.size(); }

  private:
    LlamaChat() = default;
    // The prompt in the model's chat template: the system message alone (no `request`,
    // no assistant start) or the whole request ending where the answer starts.
    std::string _format(const std::string& system, const ChatRequest* request) const;
    // `special`: add the model's start tokens and read special-token texts as such.
    std::vector<llama_token> _tokenize(const std::string& text, bool special = true) const;
    void _clear();
    // Evaluates `tokens` after what the context holds; `between_passes` runs before each
    // batch (of at most PAUSE_BATCH_TOKENS tokens when it is set).
    void _evaluate(std::span<const llama_token> tokens, const BetweenPasses& between_passes = {});
    // Drops the context's tokens from `keep` on; false when it cannot (it is empty then).
    bool _keep_first(std::size_t keep);
    // Keeps what the context holds of `tokens` (at most `most` of them) and drops the rest;
    // the number kept.
    std::size_t _keep_common(const std::vector<llama_token>& tokens, std::size_t most);
    // Evaluates `last` followed by `drafts` in one pass with logits at every position,
    // using `batch` (room for all of them).
    void _evaluate_drafts(llama_batch& batch, llama_token last,
                          std::span<const llama_token> drafts);
    // Writes the answer after the prompt's evaluation; the context then holds the prompt
    // and the evaluated answer tokens.
    std::string _generate(llama_sampler* sampler, const ChatRequest& request,
                          const CompletionOptions& options, CompletionStats& st,
                          std::chrono::steady_clock::time_point t0);
    // The tokens of the system part when the prompt splits cleanly after it, else empty.
    std::vector<llama_token> _prefix_of(const std::string& system, const std::string& prompt,
                                        const std::vector<llama_token>& tokens) const;

    llama_model_ptr model_;
    llama_context_ptr ctx_;
    const llama_vocab* vocab_ = nullptr;
    std::string template_;
    int threads_ = 0;
    std::vector<llama_token> kv_tokens_;  // what sequence 0 of the context holds
    DraftLength draft_length_;            // learnt over this model's completions
};

}  // namespace vocarra
