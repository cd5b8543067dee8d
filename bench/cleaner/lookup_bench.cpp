// The cost of checking drafted tokens: one pass over the last written token and k drafts
// (logits at every position, as prompt-lookup decoding asks) against one pass over one
// token, k = 1..8, on the generated model with Qwen2.5-1.5B's dimensions and Q4_K_M's
// tensor types, after a prompt of a dictation's size. From the cost ratios it prints the
// speed-up of generation that follows for acceptance rates of 30, 50, 70 and 90 %: with
// acceptance a and k drafts a pass writes (1 - a^(k+1)) / (1 - a) tokens on average.
// The generated weights accept nothing meaningful, so the rates are assumptions.
//
//   bench_lookup [--model PATH] [--context N] [--threads N] [--reps N] [--answer-tokens N]
//
// Then the cleaner's own decoding (LlamaChat) writes one answer several ways: one token per
// pass, and drafting from four sources, each with every draft checked (`DraftChoice::All`)
// and with the drafts that pay (`Paying`, as the program runs): the dictation (the
// generated weights turn nearly every draft down, so this is the cost of wrong drafts),
// the plain answer with one word in 2 or in 4 changed (kept for a while, then turned
// down), and the plain answer itself (every draft kept but for tokenizing differences:
// the upper bound). All the answers must be the same. Wall and processor time are both
// printed: on a busy machine wall time mostly measures the neighbours.
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"

#include "bench/cleaner/bench_tokens.h"

namespace {

constexpr int MAX_DRAFTS = 8;
constexpr double RATES[] = {0.3, 0.5, 0.7, 0.9};

constexpr const char* TEXT =
    "so um I was thinking that we could maybe meet up on Thursday no wait Friday after work "
    "to go over the the budget numbers for the new project and uh you know figure out who is "
    "going to handle the design part ";

using vocarra::bench::median;

std::vector<llama_token> text_tokens(const llama_vocab* vocab, int n) {
    return vocarra::bench::repeated_tokens(vocab, TEXT, n);
}

void decode_or_die(llama_context* ctx, const llama_batch& batch) {
    if (llama_decode(ctx, batch) != 0) {
        std::fprintf(stderr, "llama_decode failed\n");
        std::exit(1);
    }
}

struct Timing {
    double wall_ms, cpu_ms;
};

// `text` with one word in `every` replaced by one it never says: drafts from it are kept
// for a while and then turned down.
std::string changed_words(const std::string& text, int every) {
    std::istringstream in(text);
    std::string word, out;
    for (int i = 1; in >> word; ++i) {
        out += (i % every == 0 ? std::string("zebra") : word) + ' ';
    }
    return out;
}

// One answer of `tokens` tokens written by the cleaner's decoding several ways, in `rounds`
// rounds; the median generation time of each way is printed.
void write_answers(const std::string& model_path, int threads, int tokens, int rounds) {
    using namespace vocarra;
    auto chat = LlamaChat::load(model_path, threads);
    const std::string system = cleanup_system_message({});
    chat->prepare(system);
    CompletionOptions plain;
    plain.stop_at_end = false;
    plain.lookup_draft_max = 0;
    chat->complete(system, "hello", 2, plain, nullptr);  // warm up
    const std::string reference = chat->complete(system, TEXT, tokens, plain, nullptr);

    struct Way {
        std::string label;
        CompletionOptions options;
        std::vector<double> gen_ms;
        CompletionStats stats;
        bool same = true;
    };
    std::vector<Way> ways;
    ways.push_back({"one token per pass", plain, {}, {}, true});
    struct Source {
        const char* label;
        std::optional<std::string> text;
    };
    const Source sources[] = {
        {"the dictation", std::nullopt},
        {"the answer, 1 word in 2 changed", changed_words(reference, 2)},
        {"the answer, 1 word in 4 changed", changed_words(reference, 4)},
        {"the plain answer", reference},
    };
    for (const auto& source : sources) {
        for (const DraftChoice choice : {DraftChoice::All, DraftChoice::Paying}) {
            Way w;
            w.label = std::string(choice == DraftChoice::All ? "all drafts" : "paying drafts") +
                      " from " + source.label;
            w.options.stop_at_end = false;
            w.options.draft_from = source.text;
            w.options.draft_choice = choice;
            ways.push_back(std::move(w));
        }
    }
    for (int r = 0; r < rounds; ++r) {
        for (auto& w : ways) {
            if (w.options.draft_choice == DraftChoice::Paying) {
                // The drafts kept so far are the last way's: one answer from this source
                // first, as a user's dictations are alike.
                chat->complete(system, TEXT, tokens, w.options, nullptr);
            }
            const std::string answer = chat->complete(system, TEXT, tokens, w.options, &w.stats);
            w.gen_ms.push_back(w.stats.total_ms - w.stats.first_token_ms);  // tokens 2..N
            w.same = w.same && answer == reference;
        }
    }
    std::printf("\nthe cleaner writing %d tokens after the dictation, median of %d rounds:\n",
                tokens, rounds);
    std::printf("%-52s %12s %10s %12s %10s %6s %8s\n", "", "generation", "tokens/s", "tokens/pass",
                "kept", "same", "speed");
    const double plain_ms = median(ways[0].gen_ms);
    for (const auto& w : ways) {
        const double ms = median(w.gen_ms);
        const CompletionStats& st = w.stats;
        std::printf("%-52s %9.0f ms %10.2f %12.2f %4d/%-5d %6s %7.2fx\n", w.label.c_str(), ms,
                    (st.generated_tokens - 1) * 1e3 / ms,
                    static_cast<double>(st.generated_tokens - 1) / std::max(1, st.passes),
                    st.accepted_tokens, st.drafted_tokens, w.same ? "yes" : "NO", plain_ms / ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string model_path = VOCARRA_LLM_BENCH_MODEL;
    int context = 300, threads = 2, reps = 7, answer_tokens = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--model") {
            model_path = argv[i + 1];
        } else if (a == "--context") {
            context = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--threads") {
            threads = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--reps") {
            reps = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--answer-tokens") {
            answer_tokens = std::max(2, std::atoi(argv[i + 1]));
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines as they come, also into a file
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    llama_backend_init();
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(model_path.c_str(), mp);
    if (!model) {
        std::fprintf(stderr, "cannot load %s\n", model_path.c_str());
        return 1;
    }
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 4096;  // as the cleaner's context
    cp.n_batch = 4096;
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    cp.no_perf = true;
    llama_context* ctx = llama_init_from_model(model, cp);
    if (!ctx) {
        std::fprintf(stderr, "cannot create a context\n");
        return 1;
    }

    // The context a dictation's answer is written after.
    auto prompt = text_tokens(llama_model_get_vocab(model), context);
    decode_or_die(ctx, llama_batch_get_one(prompt.data(), context));
    const auto drafts = text_tokens(llama_model_get_vocab(model), MAX_DRAFTS + 1);

    llama_batch batch = llama_batch_init(MAX_DRAFTS + 1, 0, 1);
    // One pass over 1 + k tokens at the end of the context, then the context is cut back.
    const auto pass = [&](int k) {
        batch.n_tokens = 0;
        for (int i = 0; i <= k; ++i) {
            batch.token[i] = drafts[static_cast<std::size_t>(i)];
            batch.pos[i] = context + i;
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            batch.logits[i] = 1;
            ++batch.n_tokens;
        }
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        decode_or_die(ctx, batch);
        const Timing t{
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count(),
            1e3 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC};
        llama_memory_seq_rm(llama_get_memory(ctx), 0, context, -1);
        return t;
    };

    for (int k = 0; k <= MAX_DRAFTS; ++k) {
        pass(k);  // warm up: pages of the model file, buffers
    }
    // Rounds over every k, so a neighbour's burst spreads over all of them.
    std::vector<std::vector<double>> wall(MAX_DRAFTS + 1), cpu(MAX_DRAFTS + 1);
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k <= MAX_DRAFTS; ++k) {
            const Timing t = pass(k);
            wall[static_cast<std::size_t>(k)].push_back(t.wall_ms);
            cpu[static_cast<std::size_t>(k)].push_back(t.cpu_ms);
        }
    }
    llama_batch_free(batch);

    std::printf("%s, %d threads, %d-token context, median of %d passes\n", model_path.c_str(),
                threads, context, reps);
    std::printf("%-7s %10s %10s %8s %10s", "drafts", "wall", "processor", "ratio", "cpu ratio");
    for (const double a : RATES) {
        std::printf("   a=%.0f%%: tok/pass speed-up", 100 * a);
    }
    std::printf("\n");
    const double base_wall = median(wall[0]), base_cpu = median(cpu[0]);
    std::vector<double> best(std::size(RATES), 1.0), best_cpu(std::size(RATES), 1.0);
    std::vector<int> best_k(std::size(RATES), 0), best_k_cpu(std::size(RATES), 0);
    for (int k = 0; k <= MAX_DRAFTS; ++k) {
        const double w = median(wall[static_cast<std::size_t>(k)]);
        const double c = median(cpu[static_cast<std::size_t>(k)]);
        std::printf("%-7d %7.1f ms %7.1f ms %7.2fx %9.2fx", k, w, c, w / base_wall, c / base_cpu);
        for (std::size_t i = 0; i < std::size(RATES); ++i) {
            const double a = RATES[i];
            const double per_pass = (1 - std::pow(a, k + 1)) / (1 - a);
            const double speedup = per_pass / (w / base_wall);
            if (speedup > best[i]) {
                best[i] = speedup;
                best_k[i] = k;
            }
            if (per_pass / (c / base_cpu) > best_cpu[i]) {
                best_cpu[i] = per_pass / (c / base_cpu);
                best_k_cpu[i] = k;
            }
            std::printf("   %9.2f %12.2fx", per_pass, speedup);
        }
        std::printf("\n");
    }
    for (std::size_t i = 0; i < std::size(RATES); ++i) {
        std::printf(
            "acceptance %.0f%%: best %d drafts, %.2fx the tokens per second of plain "
            "decoding (wall-time ratios); by processor time %d drafts, %.2fx\n",
            100 * RATES[i], best_k[i], best[i], best_k_cpu[i], best_cpu[i]);
    }
    llama_free(ctx);
    llama_model_free(model);
    write_answers(model_path, threads, answer_tokens, std::min(reps, 3));
    return 0;
}
