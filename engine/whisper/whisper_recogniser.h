#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/recogniser.h"
#include "hub/hub_client.h"

struct whisper_context;
struct whisper_state;

namespace vocarra {

class VoiceFilter;

struct WhisperOptions {
    // CPU threads for one transcription.
    int threads = default_threads();
    // Transcriptions that may run at once, each with its own decoder state; more calls
    // wait. One is fastest on two cores (see bench/whisper_bench.cpp).
    int max_parallel = 1;
    // Size the encoder window to the audio instead of always 30 s.
    bool fit_window = true;
    // Run one short transcription when loading, so the first dictation is not slower.
    bool warm_up = true;
    // Benchmarks only: decode at least this many tokens per second of audio in each
    // window, without retrying at higher temperatures. Generated models end their text
    // after a few tokens whatever they hear; this gives them the decoding work of real
    // speech. 0 = off.
    double min_tokens_per_second = 0.0;

    // The number of logical processors, at least 1 and at most 8 (4 when unknown).
    static int default_threads();
};

// The encoder window (in encoder frames, 50 per second) for `n_samples` of 16 kHz audio:
// the audio plus a margin, never below a floor that keeps short tails stable, at most
// the model's full 30 s (0 = the model's default, for audio longer than one window).
int fitted_audio_ctx(std::size_t n_samples, int model_audio_ctx);

// Why a speech model file cannot be used: it does not load, or memory ran short
// loading it. `file` is its name ("ggml-base.en-q8_0.bin").
std::string damaged_speech_model_text(const std::string& file);
std::string no_memory_speech_model_text(const std::string& file);

// A whisper.cpp model on the CPU. Thread-safe: see WhisperOptions::max_parallel.
class WhisperRecogniser : public Recogniser {
  public:
    // Loads `model` (a whisper.cpp ggml file) and, when given, the voice-activity model
    // (one that does not load is logged and left out). Without one, audio whose loudness never
    // rises above a low threshold counts as silence and everything else is transcribed whole.
    // Throws OutOfMemoryError (core/memory_shortage.h) when memory runs short, else
    // std::runtime_error.
    explicit WhisperRecogniser(const std::filesystem::path& model,
                               const std::optional<std::filesystem::path>& vad_model = {},
                               WhisperOptions options = {});
    ~WhisperRecogniser() override;
    WhisperRecogniser(const WhisperRecogniser&) = delete;
    WhisperRecogniser& operator=(const WhisperRecogniser&) = delete;

    using Recogniser::transcribe;
    std::string transcribe(std::span<const float> audio, const std::optional<std::string>& hint,
                           const Language& language) override;
    // whisper's language detection on the speech of `audio` (its first 30 s window). An
    // English-only model gives English all the probability.
    LanguageOdds language_odds(std::span<const float> audio,
                               const std::vector<Language>& among) override;
    bool multilingual() const;

    bool has_voice_filter() const { return vad_ != nullptr; }
    const WhisperOptions& options() const { return options_; }

  private:
    struct ContextFree {
        void operator()(whisper_context* c) const;
    };
    struct StateFree {
        void operator()(whisper_state* s) const;
    };
    using StatePtr = std::unique_ptr<whisper_state, StateFree>;

    // The speech parts of `audio` (silence gaps shortened), or nothing when there is none;
    // `voice` (when given) gets how many of the samples are speech.
    std::vector<float> _speech(std::span<const float> audio, std::size_t* voice = nullptr);
    StatePtr _acquire_state();
    void _release_state(StatePtr s);
    std::string _decode(whisper_state* state, std::span<const float> samples,
                        const std::optional<std::string>& hint, const Language& language);

    WhisperOptions options_;
    std::unique_ptr<whisper_context, ContextFree> ctx_;
    std::unique_ptr<VoiceFilter> vad_;

    std::mutex states_mutex_;
    std::condition_variable state_free_;
    std::vector<StatePtr> idle_states_;
    int states_made_ = 0;
};

// Loads a voice-activity model and runs it once on a short sound. Throws
// std::runtime_error when it cannot, OutOfMemoryError (core/memory_shortage.h) when
// memory ran short.
void try_voice_filter(const std::filesystem::path& file);

// The voice-activity model of `models_dir` when it passes its check (or cannot be
// checked), fetching it first when `fetch` is set and it is missing; a damaged one in
// place is set aside and fetched once more. Nothing when there is no usable one (logged).
std::optional<std::filesystem::path> usable_voice_filter(const std::filesystem::path& models_dir,
                                                         bool fetch);

// Loads speech models by their settings name from a models folder, fetching the model
// file (and the voice-activity model) from the model hub once when missing.
class WhisperRecogniserLoader : public RecogniserLoader {
  public:
    // Every load fails with "no models folder" when `models_dir` is empty.
    explicit WhisperRecogniserLoader(std::filesystem::path models_dir, WhisperOptions options = {});
    using RecogniserLoader::load;
    std::shared_ptr<Recogniser> load(const std::string& name,
                                     const DownloadProgress& progress) override;

  private:
    std::filesystem::path models_dir_;
    WhisperOptions options_;
};

// Sends whisper.cpp's and ggml's own messages to our log (warnings and errors) instead of
// the terminal, and loads ggml's CPU backend where the build keeps it as loadable modules.
// Called by the constructors above; idempotent.
void route_whisper_log();

}  // namespace vocarra
