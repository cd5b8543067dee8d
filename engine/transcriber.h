#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/recogniser.h"

namespace vocarra {

// The recogniser's vocabulary hint: the first 60 non-blank entries joined with ", ".
std::optional<std::string> vocabulary_hint(const std::vector<std::string>& vocab);

// The speech model: its loads, of which the newest asked for wins, and its transcriptions,
// which go before the cleanup model's work.
//
// Threads: load() runs on a background thread (the start-up's, or a settings save's), and
// two loads may overlap; store_mutex_ orders their stores. transcribe() runs on the chunk
// worker and on finishing runs, also while a load runs: the model in place is an atomic
// pointer, and a transcription keeps the model it began with. speech_mutex_ counts the
// running transcriptions and those waiting to run, which the cleanup model's passes wait
// out, and marks a pass of it running, which a transcription waits out before it starts.
// loaded() from any thread, without a lock.
class Transcriber {
  public:
    // What a load did.
    struct LoadResult {
        enum class Outcome {
            Stored,      // its model is in place
            Superseded,  // a newer load's model is in place: its texts stand
            Failed,      // nothing changed; `error` says why
        };
        Outcome outcome = Outcome::Failed;
        std::string error;
    };

    // No loader: every load fails.
    explicit Transcriber(RecogniserLoader* loader) : loader_(loader) {}

    // Loads the model `name` and puts it in place unless a newer load already has. Logs the
    // outcome; never throws for a failed load.
    LoadResult load(const std::string& name, const DownloadProgress& progress);
    bool loaded() const { return model_.load() != nullptr; }
    // Throws when no model is loaded or the recogniser fails.
    std::string transcribe(std::span<const float> audio, const std::optional<std::string>& hint,
                           const Language& language);
    // The model's odds for each of `among` in `audio`; counted as a transcription. Throws
    // as transcribe().
    LanguageOdds language_odds(std::span<const float> audio, const std::vector<Language>& among);
    // The two models take turns: each computes on all the processors it is given, with
    // threads that spin at every barrier, so run together they hold each other up many
    // times over (a 5 s tail took 4.4 s to transcribe beside a cleanup pass instead of
    // 1.0 s alone). A pass of the cleanup model waits (at most SPEECH_FIRST_WAIT) while a
    // transcription runs or waits to: the speech model goes first. A transcription waits
    // (at most PASS_WAIT) for the pass in flight to end.
    static constexpr std::chrono::seconds SPEECH_FIRST_WAIT{30};
    static constexpr std::chrono::seconds PASS_WAIT{3};
    void model_pass_begins();
    void model_pass_ended();

  private:
    // Runs `use` on the model in place, counted as a running transcription.
    template <class Use>
    auto _with_model(Use use);

    RecogniserLoader* loader_;
    std::atomic<std::shared_ptr<Recogniser>> model_;
    std::atomic<std::uint64_t> loads_started_{0};

    std::mutex store_mutex_;
    std::uint64_t stored_generation_ = 0;  // under store_mutex_

    std::mutex speech_mutex_;
    std::condition_variable speech_idle_;
    int transcriptions_ = 0;  // running; under speech_mutex_
    int waiting_ = 0;         // transcriptions waiting for a pass to end; under speech_mutex_
    int model_passes_ = 0;    // cleanup model's passes running; under speech_mutex_
};

}  // namespace vocarra
