#include "text/cleaner/llama_chat.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "core/log.h"
#include "core/memory_shortage.h"
#include "core/path_text.h"
#include "core/thread_budget.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/prompt_lookup.h"

namespace vocarra {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void llama_log_to_ours(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) {
        return;
    }
    std::string_view s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    note_engine_error(s);
    if (!s.empty()) {
        log("llama.cpp:", s);
    }
}

// A llama_batch that frees itself.
class TokenBatch {
  public:
    explicit TokenBatch(int capacity) : batch_(llama_batch_init(capacity, 0, 1)) {}
    ~TokenBatch() { llama_batch_free(batch_); }
    TokenBatch(const TokenBatch&) = delete;
    TokenBatch& operator=(const TokenBatch&) = delete;
    llama_batch& get() { return batch_; }

  private:
    llama_batch batch_;
};

}  // namespace

void init_llama_backend() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(llama_log_to_ours, nullptr);
        llama_backend_init();
    });
}

std::unique_ptr<LlamaChat> LlamaChat::load(const std::filesystem::path& file, int threads) {
    init_llama_backend();
    std::unique_ptr<LlamaChat> chat(new LlamaChat());
    MemoryShortageWatch shortage;
    const auto fail = [&](const std::string& what) {
        if (shortage.seen()) {
            throw OutOfMemoryError("not enough memory for the cleanup model " +
                                   file.filename().string());
        }
        throw std::runtime_error(what);
    };
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 0;
    // llama.cpp takes the name as UTF-8 and opens it wide on Windows (ggml_fopen).
    chat->model_.reset(llama_model_load_from_file(path_to_utf8(file).c_str(), mp));
    if (!chat->model_) {
        fail("llama.cpp cannot load " + file.string());
    }
    chat->vocab_ = llama_model_get_vocab(chat->model_.get());
    const char* tmpl = llama_model_chat_template(chat->model_.get(), nullptr);
    if (tmpl == nullptr || *tmpl == '\0') {
        throw std::runtime_error("the model file has no chat template");
    }
    chat->template_ = tmpl;
    llama_chat_message probe{"user", "x"};
    if (llama_chat_apply_template(chat->template_.c_str(), &probe, 1, true, nullptr, 0) < 0) {
        throw std::runtime_error("the model's chat template is not supported");
    }

    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = LLM_CONTEXT_TOKENS;
    cp.n_batch = LLM_CONTEXT_TOKENS;
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    cp.no_perf = true;
    chat->ctx_.reset(llama_init_from_model(chat->model_.get(), cp));
    if (!chat->ctx_) {
        fail("llama.cpp cannot create a context for " + file.string());
    }
    chat->threads_ = threads;
    return chat;
}

std::string LlamaChat::_format(const std::string& system, const ChatRequest* request) const {
    std::vector<llama_chat_message> msgs{{"system", system.c_str()}};
    std::size_t size = system.size();
    if (request) {
        for (const ChatTurn& turn : request->earlier) {
            msgs.push_back({"user", turn.user.c_str()});
            msgs.push_back({"assistant", turn.assistant.c_str()});
            size += turn.user.size() + turn.assistant.size();
        }
        msgs.push_back({"user", request->user.c_str()});
        size += request->user.size();
    }
    const bool add_assistant = request != nullptr;
    std::string out(2 * size + 64 * msgs.size() + 256, '\0');
    int len = llama_chat_apply_template(template_.c_str(), msgs.data(), msgs.size(), add_assistant,
                                        out.data(), static_cast<int>(out.size()));
    if (len > static_cast<int>(out.size())) {
        out.resize(len);
        len = llama_chat_apply_template(template_.c_str(), msgs.data(), msgs.size(), add_assistant,
                                        out.data(), static_cast<int>(out.size()));
    }
    if (len < 0) {
        throw std::runtime_error("the chat template cannot format the messages");
    }
    out.resize(len);
    return out;
}

std::vector<llama_token> LlamaChat::_tokenize(const std::string& text, bool special) const {
    const int len = static_cast<int>(text.size());
    std::vector<llama_token> tokens(text.size() + 8);
    int n = llama_tokenize(vocab_, text.data(), len, tokens.data(), static_cast<int>(tokens.size()),
                           special, special);
    if (n < 0) {
        tokens.resize(-n);
        n = llama_tokenize(vocab_, text.data(), len, tokens.data(), static_cast<int>(tokens.size()),
                           special, special);
    }
    if (n < 0) {
        throw std::runtime_error("the text cannot be tokenized");
    }
    tokens.resize(n);
    return tokens;
}

void LlamaChat::_clear() {
    llama_memory_clear(llama_get_memory(ctx_.get()), true);
    kv_tokens_.clear();
}

namespace {

// Tells the hook that a pass is over, however it ended.
struct PassEnd {
    const BetweenPasses& hook;
    explicit PassEnd(const BetweenPasses& h) : hook(h) {}
    PassEnd(const PassEnd&) = delete;
    PassEnd& operator=(const PassEnd&) = delete;
    ~PassEnd() {
        if (hook) {
            try {
                hook(ModelPass::Ended);
            } catch (...) {  // the hook must not throw here; a destructor cannot pass it on
            }
        }
    }
};

}  // namespace

void LlamaChat::_evaluate(std::span<const llama_token> tokens,
                          const BetweenPasses& between_passes) {
    if (kv_tokens_.size() + tokens.size() > llama_n_ctx(ctx_.get())) {
        throw std::runtime_error("the text is too long for the model's context");
    }
    std::size_t step = llama_n_batch(ctx_.get());
    if (between_passes) {
        step = std::min(step, PAUSE_BATCH_TOKENS);
    }
    for (std::size_t i = 0; i < tokens.size(); i += step) {
        const auto part = tokens.subspan(i, std::min(step, tokens.size() - i));
        if (between_passes) {
            between_passes(ModelPass::Prompt);
        }
        const PassEnd ended{between_passes};
        // llama_batch_get_one takes a non-const pointer but does not write through it.
        llama_batch batch = llama_batch_get_one(const_cast<llama_token*>(part.data()),
                                                static_cast<int>(part.size()));
        const int rc = llama_decode(ctx_.get(), batch);
        if (rc != 0) {
            // The context may hold part of the batch now; start from empty next time.
            _clear();
            throw std::runtime_error("llama_decode failed (" + std::to_string(rc) + ")");
        }
        kv_tokens_.insert(kv_tokens_.end(), part.begin(), part.end());
    }
}

bool LlamaChat::_keep_first(std::size_t keep) {
    if (kv_tokens_.size() <= keep) {
        return true;
    }
    if (keep == 0 ||
        !llama_memory_seq_rm(llama_get_memory(ctx_.get()), 0, static_cast<llama_pos>(keep), -1)) {
        _clear();
        return keep == 0;
    }
    kv_tokens_.resize(keep);
    return true;
}

std::vector<llama_token> LlamaChat::_prefix_of(const std::string& system, const std::string& prompt,
                                               const std::vector<llama_token>& tokens) const {
    const std::string prefix = _format(system, nullptr);
    if (prompt.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    auto ptoks = _tokenize(prefix);
    // Only a clean split counts: the prefix's own tokens must be the prompt's first tokens,
    // so evaluating it apart gives the same tokens as evaluating the prompt whole.
    if (ptoks.empty() || ptoks.size() >= tokens.size() ||
        !std::equal(ptoks.begin(), ptoks.end(), tokens.begin())) {
        return {};
    }
    return ptoks;
}

std::size_t LlamaChat::_keep_common(const std::vector<llama_token>& tokens, std::size_t most) {
    const auto held =
        std::mismatch(kv_tokens_.begin(), kv_tokens_.end(), tokens.begin(), tokens.end());
    const std::size_t keep =
        std::min(static_cast<std::size_t>(held.first - kv_tokens_.begin()), most);
    return _keep_first(keep) ? keep : 0;
}

void LlamaChat::prepare_turn(const ChatRequest& next) {
    // The prompt up to the end of the user text, found by a mark after it. Only a clean
    // split counts: those tokens must start the tokens of the prompt with more text after.
    constexpr std::string_view MARK = "\x1f";
    ChatRequest probe = next;
    probe.user += MARK;
    const std::string marked = _format(next.system, &probe);
    const std::size_t at = marked.rfind(MARK);
    if (at == std::string::npos) {
        return;
    }
    const auto prefix = _tokenize(marked.substr(0, at));
    probe.user = next.user + "so";
    const auto whole = _tokenize(_format(next.system, &probe));
    if (prefix.empty() || prefix.size() >= whole.size() ||
        !std::equal(prefix.begin(), prefix.end(), whole.begin())) {
        return;
    }
    const int threads = thread_budget().choose(threads_);
    llama_set_n_threads(ctx_.get(), threads, threads);
    const std::size_t keep = _keep_common(prefix, prefix.size());
    _evaluate(std::span(prefix).subspan(keep), next.between_passes);
}

void LlamaChat::prepare(const std::string& system) {
    ChatRequest probe;
    probe.user = "x";
    const std::string prompt = _format(system, &probe);
    const auto tokens = _tokenize(prompt);
    const auto prefix = _prefix_of(system, prompt, tokens);
    const bool held = kv_tokens_.size() >= prefix.size() &&
                      std::equal(prefix.begin(), prefix.end(), kv_tokens_.begin());
    if (!prefix.empty() && !held) {
        _clear();
        _evaluate(prefix);
    }
}

std::string LlamaChat::complete(const std::string& system, const std::string& user, int max_tokens,
                                const CompletionOptions& options, CompletionStats* stats) {
    ChatRequest request;
    request.system = system;
    request.user = user;
    request.max_tokens = max_tokens;
    return complete(request, options, stats);
}

std::string LlamaChat::complete(const ChatRequest& request, const CompletionOptions& options,
                                CompletionStats* stats) {
    const auto t0 = Clock::now();
    CompletionStats st;
    // As many threads as the other programs leave processors free (see ThreadBudget).
    const int threads = thread_budget().choose(threads_);
    llama_set_n_threads(ctx_.get(), threads, threads);
    draft_length_.use_threads(threads);
    const std::string prompt = _format(request.system, &request);
    const auto tokens = _tokenize(prompt);
    st.prompt_tokens = static_cast<int>(tokens.size());

    // What the context already holds of this prompt, less at least its last token, whose
    // evaluation gives the first answer token.
    const std::size_t keep =
        _keep_common(tokens, options.reuse_prefix && !tokens.empty() ? tokens.size() - 1 : 0);
    st.reused_tokens = static_cast<int>(keep);

    // The same chain and seed whatever the decoding: prompt lookup relies on it.
    llama_sampler_ptr sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_k(40));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_min_p(0.05f, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(CLEANUP_TEMPERATURE));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(options.seed));

    _evaluate(std::span(tokens).subspan(keep), request.between_passes);
    std::string answer = _generate(sampler.get(), request, options, st, t0);
    drop_cut_character(answer);
    drop_invalid_utf8(answer);
    st.total_ms = ms_since(t0);
    if (stats) {
        *stats = st;
    }
    return answer;
}

void LlamaChat::_evaluate_drafts(llama_batch& batch, llama_token last,
                                 std::span<const llama_token> drafts) {
    const std::size_t base = kv_tokens_.size();
    if (base + 1 + drafts.size() > llama_n_ctx(ctx_.get())) {
        throw std::runtime_error("the text is too long for the model's context");
    }
    batch.n_tokens = 0;
    const auto add = [&](llama_token t) {
        const int i = batch.n_tokens++;
        batch.token[i] = t;
        batch.pos[i] = static_cast<llama_pos>(base) + i;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = 1;  // every position is sampled
    };
    add(last);
    for (const llama_token t : drafts) {
        add(t);
    }
    const int rc = llama_decode(ctx_.get(), batch);
    if (rc != 0) {
        _clear();
        throw std::runtime_error("llama_decode failed (" + std::to_string(rc) + ")");
    }
    kv_tokens_.push_back(last);
    kv_tokens_.insert(kv_tokens_.end(), drafts.begin(), drafts.end());
}

std::string LlamaChat::_generate(llama_sampler* sampler, const ChatRequest& request,
                                 const CompletionOptions& options, CompletionStats& st,
                                 Clock::time_point t0) {
    std::string answer;
    const int max_tokens = request.max_tokens;
    if (max_tokens <= 0) {
        return answer;
    }
    const std::size_t n_ctx = llama_n_ctx(ctx_.get());
    const auto draft_max = static_cast<std::size_t>(std::max(0, options.lookup_draft_max));
    PromptLookup lookup(draft_max > 0 ? _tokenize(options.draft_from.value_or(request.user), false)
                                      : std::vector<llama_token>{});
    TokenBatch batch(static_cast<int>(draft_max) + 1);
    std::vector<llama_token> forced;
    if (options.forced_answer) {
        forced = _tokenize(*options.forced_answer, false);
        const llama_token eot = llama_vocab_eot(vocab_);
        forced.push_back(eot != LLAMA_TOKEN_NULL ? eot : llama_vocab_eos(vocab_));
    }
    // The sampled token, or the forced answer's next one.
    const auto pick = [&](llama_token sampled) {
        return forced.empty()
                   ? sampled
                   : forced[std::min(st.generated_tokens, static_cast<int>(forced.size()) - 1)];
    };
    std::vector<llama_token> written;
    char piece[256];
    // Takes a sampled token into the answer; false when the answer ends with it (the
    // end-of-turn token, which is not taken, or the token limit).
    const auto take = [&](llama_token tok) {
        if (options.stop_at_end && llama_vocab_is_eog(vocab_, tok)) {
            return false;
        }
        const int n = llama_token_to_piece(vocab_, tok, piece, sizeof piece, 0, false);
        if (n < 0) {
            throw std::runtime_error("a token cannot be turned into text");
        }
        answer.append(piece, n);
        written.push_back(tok);
        ++st.generated_tokens;
        return st.generated_tokens < max_tokens;
    };

    llama_token tok = pick(llama_sampler_sample(sampler, ctx_.get(), -1));
    st.first_token_ms = ms_since(t0);
    bool more = take(tok);
    while (more && kv_tokens_.size() + 1 <= n_ctx) {
        // Drafts never go past the token limit or the context.
        const std::size_t room =
            std::min({draft_max, static_cast<std::size_t>(max_tokens - st.generated_tokens - 1),
                      n_ctx - kv_tokens_.size() - 1});
        const auto found = lookup.draft(written, room);
        const std::size_t fed = options.draft_choice == DraftChoice::All
                                    ? found.size()
                                    : draft_length_.choose(found.size());
        const auto drafts = std::span(found).first(fed);
        const std::size_t base = kv_tokens_.size();
        if (request.between_passes) {
            request.between_passes(ModelPass::Answer);
        }
        {
            const PassEnd ended{request.between_passes};
            const auto pass_start = Clock::now();
            _evaluate_drafts(batch.get(), tok, drafts);
            draft_length_.timed(fed, ms_since(pass_start));
        }
        ++st.passes;
        st.drafted_tokens += static_cast<int>(fed);
        // Sample every position in order, exactly as one-token passes would, and go on
        // only while the sampled token is the draft that the next position was fed.
        std::size_t kept = 0;
        for (;;) {
            tok = pick(llama_sampler_sample(sampler, ctx_.get(), static_cast<int>(kept)));
            more = take(tok);
            if (!more || kept == fed || tok != drafts[kept]) {
                break;
            }
            ++kept;
        }
        // The drafts found but not fed: the token written after the fed ones tells for free
        // whether the next one would have been kept.
        const bool next_kept = kept == fed && fed < found.size() && tok == found[fed];
        if (!found.empty()) {
            lookup.accepted(kept + (next_kept ? 1 : 0));
            draft_length_.checked(kept + (next_kept ? 1 : 0),
                                  kept < found.size() && !next_kept && tok != found[kept]);
        }
        st.accepted_tokens += static_cast<int>(kept);
        // The context keeps the fed token and the accepted drafts; the rest never happened.
        const std::size_t valid = base + 1 + kept;
        if (kv_tokens_.size() > valid) {
            if (!llama_memory_seq_rm(llama_get_memory(ctx_.get()), 0, static_cast<llama_pos>(valid),
                                     -1)) {
                _clear();
                throw std::runtime_error("the context cannot drop rejected drafts");
            }
            kv_tokens_.resize(valid);
        }
        if (request.between_passes) {
            for (std::size_t i = 0; i < kept; ++i) {
                request.between_passes(ModelPass::Kept);
            }
        }
    }
    return answer;
}

}  // namespace vocarra
