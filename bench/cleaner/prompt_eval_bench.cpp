// Prompt evaluation of the cleanup model: a prompt of N tokens evaluated in one batch, as
// the cleaner evaluates its system message, on the generated model with Qwen2.5-1.5B's
// dimensions and Q4_K_M's tensor types, with the cleaner's context settings. Prints the
// median time and tokens per second at the chosen thread count and at one thread (the
// baseline), and the ratio between them.
//
//   bench_prompt_eval [--model PATH] [--tokens N] [--threads N] [--reps N]
//
// Uses llama.cpp's API only, so the same timing can be taken against another build of it.
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cleaner/bench_tokens.h"

namespace {

constexpr const char* TEXT =
    "so um I was thinking that we could maybe meet up on Thursday no wait Friday after work "
    "to go over the the budget numbers for the new project and uh you know figure out who is "
    "going to handle the design part ";

using vocarra::bench::median;

std::vector<llama_token> prompt_tokens(const llama_vocab* vocab, int n) {
    return vocarra::bench::repeated_tokens(vocab, TEXT, n);
}

struct Timing {
    double wall_ms, cpu_ms;
};

// Median over `reps` evaluations of the whole prompt from an empty context, after one
// evaluation to warm up.
Timing time_prompt(llama_model* model, std::vector<llama_token> tokens, int threads, int reps) {
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 4096;  // as the cleaner's context
    cp.n_batch = 4096;
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    cp.no_perf = true;
    llama_context* ctx = llama_init_from_model(model, cp);
    if (!ctx) {
        std::fprintf(stderr, "cannot create a context\n");
        std::exit(1);
    }
    std::vector<double> wall, cpu;
    for (int r = 0; r <= reps; ++r) {
        llama_memory_clear(llama_get_memory(ctx), true);
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        if (llama_decode(
                ctx, llama_batch_get_one(tokens.data(), static_cast<int>(tokens.size()))) != 0) {
            std::fprintf(stderr, "llama_decode failed\n");
            std::exit(1);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        if (r > 0) {
            wall.push_back(ms);
            cpu.push_back(1e3 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        }
    }
    llama_free(ctx);
    return {median(wall), median(cpu)};
}

void report(const char* label, int n, const Timing& t) {
    std::printf("%-10s %8.0f ms wall (%6.1f tokens/s)  %8.0f ms processor time\n", label, t.wall_ms,
                n * 1e3 / t.wall_ms, t.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::string model_path = VOCARRA_LLM_BENCH_MODEL;
    int n = 400, threads = 2, reps = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--model") {
            model_path = argv[i + 1];
        } else if (a == "--tokens") {
            n = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--threads") {
            threads = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--reps") {
            reps = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    llama_backend_init();
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(model_path.c_str(), mp);
    if (!model) {
        std::fprintf(stderr, "cannot load %s\n", model_path.c_str());
        return 1;
    }
    const auto tokens = prompt_tokens(llama_model_get_vocab(model), n);
    std::printf("%s: %d-token prompt in one batch, median of %d\n", model_path.c_str(), n, reps);
    const Timing many = time_prompt(model, tokens, threads, reps);
    report((std::to_string(threads) + " threads").c_str(), n, many);
    const Timing one = time_prompt(model, tokens, 1, reps);
    report("1 thread", n, one);
    std::printf("speed-up of %d threads over 1: %.2fx wall, processor time %.2fx\n", threads,
                one.wall_ms / many.wall_ms, many.cpu_ms / one.cpu_ms);
    llama_model_free(model);
    llama_backend_free();
    return 0;
}
