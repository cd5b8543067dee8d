#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/pipeline/answer_length.h"
#include "core/settings.h"
#include "engine/whisper/whisper_recogniser.h"
#include "text/cleaner/llama_chat.h"

namespace vocarra::bench {

// The baseline: a pipeline that does nothing while the user speaks. After the stop it
// transcribes the whole recording with the model's full 30 s encoder window for every
// 30 s window, runs the text passes, and in best mode asks the language model with an
// empty context each time (the system message evaluated again with every dictation).
class NaivePipeline {
  public:
    struct Result {
        double seconds = 0;      // the whole run, wall time
        double cpu_seconds = 0;  // processor time of the process over the run
        double cleanup_seconds = 0;
        CompletionStats llm;  // best mode
        std::string heard;    // its own transcript
        std::string typed;
    };

    // `llm` empty: fast mode only. Answers are shaped by shape_answer(), as in the
    // engine's runs. `tokens_per_second`: see WhisperOptions::min_tokens_per_second.
    NaivePipeline(const std::filesystem::path& whisper_model, int threads, double tokens_per_second,
                  const std::optional<std::filesystem::path>& llm, int llm_threads,
                  AnswerShape answers);

    // The work after the stop for `audio`. The cleanup works on `cleanup_input` (the
    // pipeline's transcript of the same audio), so both cleanups see the same text and a
    // generated model's arbitrary transcript length does not tilt the comparison.
    Result run(const std::vector<float>& audio, const std::string& mode, const Settings& settings,
               const std::string& cleanup_input);

  private:
    std::string _clean_with_model(const std::string& raw, const std::vector<std::string>& vocab,
                                  CompletionStats& stats);

    std::unique_ptr<WhisperRecogniser> whisper_;
    std::unique_ptr<LlamaChat> chat_;
    AnswerShape answers_ = AnswerShape::copy;
};

}  // namespace vocarra::bench
