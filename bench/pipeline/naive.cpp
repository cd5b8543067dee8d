#include "bench/pipeline/naive.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "engine/engine.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/text.h"

namespace vocarra::bench {

namespace {

WhisperOptions full_window_options(int threads, double tokens_per_second) {
    WhisperOptions o;
    o.threads = threads;
    o.min_tokens_per_second = tokens_per_second;
    o.max_parallel = 1;
    o.fit_window = false;  // 30 s of encoder work for every window, however short the audio
    o.warm_up = true;
    return o;
}

double cpu_now() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

NaivePipeline::NaivePipeline(const std::filesystem::path& whisper_model, int threads,
                             double tokens_per_second,
                             const std::optional<std::filesystem::path>& llm, int llm_threads,
                             AnswerShape answers)
    : whisper_(std::make_unique<WhisperRecogniser>(
          whisper_model, std::nullopt, full_window_options(threads, tokens_per_second))),
      answers_(answers) {
    if (llm) {
        chat_ = LlamaChat::load(*llm, llm_threads);
    }
}

std::string NaivePipeline::_clean_with_model(const std::string& raw,
                                             const std::vector<std::string>& vocab,
                                             CompletionStats& stats) {
    // As the engine's cleaner does it, but from an empty context every time.
    try {
        CompletionOptions uncached;
        uncached.reuse_prefix = false;
        shape_answer(answers_, raw, uncached);  // as in the engine's runs
        const std::string answer = chat_->complete(cleanup_system_message(vocab), raw,
                                                   cleanup_token_limit(raw), uncached, &stats);
        if (auto usable = usable_answer(raw, answer)) {
            return *usable;
        }
    } catch (const std::exception&) {
    }
    return fast_cleanup(raw);
}

NaivePipeline::Result NaivePipeline::run(const std::vector<float>& audio, const std::string& mode,
                                         const Settings& settings,
                                         const std::string& cleanup_input) {
    using Clock = std::chrono::steady_clock;
    Result r;
    const double cpu0 = cpu_now();
    const auto t0 = Clock::now();

    r.heard = whisper_->transcribe(audio, vocabulary_hint(settings.vocab()));

    const auto tc = Clock::now();
    std::string raw =
        fix_spoken_addresses(apply_replacements(cleanup_input, settings.replacements()));
    std::string clean;
    if (mode == "best" && chat_) {
        clean = _clean_with_model(raw, settings.vocab(), r.llm);
    } else {
        clean = fast_cleanup(raw);
    }
    r.typed = fix_spoken_addresses(apply_replacements(clean, settings.replacements()));

    const auto t1 = Clock::now();
    r.cpu_seconds = cpu_now() - cpu0;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.cleanup_seconds = std::chrono::duration<double>(t1 - tc).count();
    return r;
}

}  // namespace vocarra::bench
