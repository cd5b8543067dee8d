// The speech model: loading the newest one asked for, and transcribing.
#include "engine/transcriber.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "core/ascii.h"
#include "core/log.h"

namespace vocarra {

namespace {

constexpr std::size_t HINT_ENTRIES = 60;

bool is_blank(const std::string& s) {
    return ascii::trim(s, ascii::is_c_space).empty();
}

}  // namespace

std::optional<std::string> vocabulary_hint(const std::vector<std::string>& vocab) {
    std::string hint;
    std::size_t used = 0;
    for (const auto& entry : vocab) {
        if (used == HINT_ENTRIES) {
            break;
        }
        if (is_blank(entry)) {
            continue;
        }
        if (used > 0) {
            hint += ", ";
        }
        hint += entry;
        ++used;
    }
    if (used == 0) {
        return std::nullopt;
    }
    return hint;
}

Transcriber::LoadResult Transcriber::load(const std::string& name,
                                          const DownloadProgress& progress) {
    const std::uint64_t generation = ++loads_started_;
    std::shared_ptr<Recogniser> model;
    try {
        if (!loader_) {
            throw std::runtime_error("No speech recogniser available");
        }
        model = loader_->load(name, progress);
        if (!model) {
            throw std::runtime_error("The speech model did not load");
        }
    } catch (const std::exception& e) {
        log("Whisper failed:", e.what());
        // A newer load has already put its model in place; its texts stand.
        std::lock_guard guard(store_mutex_);
        if (stored_generation_ > generation) {
            return {LoadResult::Outcome::Superseded, {}};
        }
        return {LoadResult::Outcome::Failed, e.what()};
    }
    {
        // Loads may overlap (a second save while a reload runs). Only a load newer than
        // the one in place may replace it, so the model kept is the last one asked for.
        std::lock_guard guard(store_mutex_);
        if (stored_generation_ > generation) {
            return {LoadResult::Outcome::Superseded, {}};
        }
        stored_generation_ = generation;
        model_.store(std::move(model));
    }
    log("Whisper loaded:", name);
    return {LoadResult::Outcome::Stored, {}};
}

template <class Use>
auto Transcriber::_with_model(Use use) {
    // A copy of the pointer: a model replaced meanwhile lives until this call ends.
    const std::shared_ptr<Recogniser> model = model_.load();
    if (!model) {
        throw std::runtime_error("No speech model loaded");
    }
    {
        std::unique_lock guard(speech_mutex_);
        ++waiting_;
        // Bounded, so a pass never told over cannot hold the speech model back for long.
        speech_idle_.wait_for(guard, PASS_WAIT, [this] { return model_passes_ == 0; });
        --waiting_;
        ++transcriptions_;
    }
    struct Done {
        Transcriber* s;
        ~Done() {
            std::lock_guard guard(s->speech_mutex_);
            --s->transcriptions_;
            s->speech_idle_.notify_all();
        }
    } done{this};
    return use(*model);
}

std::string Transcriber::transcribe(std::span<const float> audio,
                                    const std::optional<std::string>& hint,
                                    const Language& language) {
    return _with_model([&](Recogniser& model) { return model.transcribe(audio, hint, language); });
}

LanguageOdds Transcriber::language_odds(std::span<const float> audio,
                                        const std::vector<Language>& among) {
    return _with_model([&](Recogniser& model) { return model.language_odds(audio, among); });
}

void Transcriber::model_pass_begins() {
    // Bounded, so a transcription that never ends cannot hold the dictation's text back.
    std::unique_lock guard(speech_mutex_);
    speech_idle_.wait_for(guard, SPEECH_FIRST_WAIT,
                          [this] { return transcriptions_ == 0 && waiting_ == 0; });
    ++model_passes_;
}

void Transcriber::model_pass_ended() {
    {
        std::lock_guard guard(speech_mutex_);
        model_passes_ = std::max(0, model_passes_ - 1);
    }
    speech_idle_.notify_all();
}

}  // namespace vocarra
