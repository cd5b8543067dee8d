// Cleanup latency with and without the kept system prefix, on a model with the
// dimensions of Qwen2.5-1.5B in Q4_K_M, 2 threads, a 60-word dictation and a fixed number
// of generated tokens. Prints the figures and the ratios against the uncached run.
//
//   bench_cleaner [--model PATH] [--tokens N] [--reps N] [--threads N]
//
// Without --model (or VOCARRA_BENCH_LLM) the model is generated once into
// $VOCARRA_BENCH_CACHE (default ~/.cache/vocarra-bench).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"

namespace fs = std::filesystem;
using namespace vocarra;

namespace {

constexpr const char* DICTATION =
    "so um I was thinking that we could maybe meet up on Thursday no wait Friday after "
    "work to go over the the budget numbers for the new project and uh you know figure "
    "out who is going to handle the design part because honestly I think Sarah would be "
    "great at it but she is like really busy right";

fs::path default_model() {
    if (const char* m = std::getenv("VOCARRA_BENCH_LLM"); m && *m) {
        return m;
    }
    fs::path cache;
    if (const char* c = std::getenv("VOCARRA_BENCH_CACHE"); c && *c) {
        cache = c;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        cache = fs::path(h) / ".cache" / "vocarra-bench";
    } else {
        cache = fs::temp_directory_path() / "vocarra-bench";
    }
    const fs::path model = cache / "qwen2.5-1.5b-bench-q4_k_m.gguf";
    if (!fs::exists(model)) {
        std::fprintf(stderr, "generating %s (once)...\n", model.string().c_str());
        const std::string cmd = std::string("\"") + VOCARRA_GEN_LLM_MODEL + "\" --vocab \"" +
                                VOCARRA_QWEN2_VOCAB + "\" --size 1.5b --out \"" + model.string() +
                                "\"";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "generating the model failed\n");
            std::exit(1);
        }
    }
    return model;
}

// Bytes per second that `threads` threads read from a buffer much larger than the caches.
double read_bandwidth(int threads) {
    const std::size_t n = (std::size_t(512) << 20) / sizeof(std::uint64_t);
    std::vector<std::uint64_t> buf(n, 1);
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        std::vector<std::uint64_t> sums(threads);
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::uint64_t s = 0;
                const std::size_t begin = n / threads * t, end = n / threads * (t + 1);
                for (std::size_t i = begin; i < end; ++i) {
                    s += buf[i];
                }
                sums[t] = s;
            });
        }
        for (auto& p : pool) {
            p.join();
        }
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::uint64_t total = 0;
        for (auto s : sums) {
            total += s;
        }
        if (total != n) {
            std::fprintf(stderr, "bandwidth check failed\n");
        }
        best = std::max(best, n * sizeof(std::uint64_t) / sec);
    }
    return best;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    fs::path model;
    int tokens = 32, reps = 3, threads = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--model") {
            model = argv[i + 1];
        } else if (a == "--tokens") {
            tokens = std::atoi(argv[i + 1]);
        } else if (a == "--reps") {
            reps = std::atoi(argv[i + 1]);
        } else if (a == "--threads") {
            threads = std::atoi(argv[i + 1]);
        }
    }
    if (model.empty()) {
        model = default_model();
    }
    std::printf(
        "model %s (%.0f MB), %d threads, %zu-word dictation, %d generated tokens, "
        "median of %d\n",
        model.string().c_str(), fs::file_size(model) / 1e6, threads, count_words(DICTATION), tokens,
        reps);

    auto chat = LlamaChat::load(model, threads);
    const std::string system = cleanup_system_message({});
    CompletionOptions uncached;
    uncached.reuse_prefix = false;
    uncached.stop_at_end = false;
    CompletionOptions cached;
    cached.stop_at_end = false;

    // Warm up: pages of the model file, buffers.
    chat->complete(system, "hello", 2, uncached, nullptr);

    // Processor time too: on a busy machine wall time mostly measures the neighbours.
    auto cpu_ms = [] { return 1e3 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
    std::vector<double> u_first, u_total, c_first, c_total, c_gen, u_cpu, c_cpu;
    CompletionStats su, sc;
    std::string answer_u, answer_c;
    for (int r = 0; r < reps; ++r) {
        double c0 = cpu_ms();
        answer_u = chat->complete(system, DICTATION, tokens, uncached, &su);
        u_cpu.push_back(cpu_ms() - c0);
        u_first.push_back(su.first_token_ms);
        u_total.push_back(su.total_ms);
        chat->prepare(system);  // done once after loading in the program
        c0 = cpu_ms();
        answer_c = chat->complete(system, DICTATION, tokens, cached, &sc);
        c_cpu.push_back(cpu_ms() - c0);
        c_first.push_back(sc.first_token_ms);
        c_total.push_back(sc.total_ms);
        c_gen.push_back((sc.generated_tokens - 1) / ((sc.total_ms - sc.first_token_ms) / 1e3));
    }
    const double uf = median(u_first), ut = median(u_total);
    const double cf = median(c_first), ct = median(c_total);
    const double tps = median(c_gen);
    const double uc = median(u_cpu), cc = median(c_cpu);

    std::printf("prompt %d tokens, kept prefix %d tokens, user turn %d tokens\n", sc.prompt_tokens,
                sc.reused_tokens, sc.prompt_tokens - sc.reused_tokens);
    std::printf("%-28s %12s %12s %12s\n", "", "first token", "total", "total CPU");
    std::printf("%-28s %9.0f ms %9.0f ms %9.0f ms\n", "uncached (whole prompt)", uf, ut, uc);
    std::printf("%-28s %9.0f ms %9.0f ms %9.0f ms\n", "cached system prefix", cf, ct, cc);
    std::printf("%-28s %11.1f%% %11.1f%% %11.1f%%   (target: at most 40%%)\n", "cached / uncached",
                100 * cf / uf, 100 * ct / ut, 100 * cc / uc);
    std::printf("same answer with and without the cache: %s\n",
                answer_u == answer_c ? "yes" : "NO");

    const double bw = read_bandwidth(threads);
    const double bound = bw / static_cast<double>(fs::file_size(model));
    std::printf(
        "generation %.2f tokens/s; memory read %.1f GB/s with %d threads -> bound "
        "%.2f tokens/s; %.0f%% of the bound (target: at least 70%%)\n",
        tps, bw / 1e9, threads, bound, 100 * tps / bound);
    return 0;
}
