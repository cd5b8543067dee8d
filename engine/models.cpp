// The speech model (loading, transcribing) and the cleanup model's start.
#include <cctype>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/ascii.h"
#include "core/log.h"
#include "engine/engine.h"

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

void Engine::load_models() {
    status(EngineState::Working, "Loading speech model...");
    const std::uint64_t generation = ++loads_started_;
    const std::string name = settings_.whisper_model();

    std::shared_ptr<Recogniser> model;
    try {
        if (!parts_.recogniser_loader) {
            throw std::runtime_error("No speech recogniser available");
        }
        model = parts_.recogniser_loader->load(name, _speech_download_reporter());
        if (!model) {
            throw std::runtime_error("The speech model did not load");
        }
    } catch (const std::exception& e) {
        log("Whisper failed:", e.what());
        {
            // A newer load has already put its model in place; its texts stand.
            std::lock_guard guard(model_store_mutex_);
            if (stored_generation_ > generation) {
                return;
            }
        }
        status(EngineState::Error, std::string("Speech model failed: ") + e.what());
        return;
    }

    {
        // Loads may overlap (a second save while a reload runs). Only a load newer than
        // the one in place may replace it, so the model kept is the last one asked for.
        std::lock_guard guard(model_store_mutex_);
        if (stored_generation_ > generation) {
            return;
        }
        stored_generation_ = generation;
        whisper_.store(std::move(model));
    }
    log("Whisper loaded:", name);
    status(EngineState::Idle, _idle_text());

    if (settings_.cleanup_mode() == CleanupMode::Best) {
        cleaner_->load_in_background();
    } else {
        model_status(std::string(FAST_MODE_TEXT));
    }
}

DownloadProgress Engine::_speech_download_reporter() {
    // The state line follows the download a few times a second, and says the model is
    // loading once the file is all there.
    return
        [this, gate = std::make_shared<ProgressGate>(), finished = std::make_shared<bool>(false)](
            std::uint64_t done, std::optional<std::uint64_t> total) {
            if (*finished || !download_known(done, total)) {
                return;  // over, or nothing known yet
            }
            if (total && done >= *total) {
                *finished = true;
                status(EngineState::Working, "Loading speech model...");
            } else if (gate->open(ProgressGate::Clock::now())) {
                status(EngineState::Working, speech_download_text(done, total));
            }
        };
}

void Engine::ensure_cleaner() {
    if (settings_.cleanup_mode() == CleanupMode::Best && !cleaner_->ready() &&
        !cleaner_->failed()) {
        cleaner_->load_in_background();
    }
}

std::string Engine::_transcribe(std::span<const float> audio) {
    const std::optional<std::string> hint = vocabulary_hint(settings_.vocab());
    // A copy of the pointer: a model replaced meanwhile lives until this call ends.
    const std::shared_ptr<Recogniser> model = whisper_.load();
    if (!model) {
        throw std::runtime_error("No speech model loaded");
    }
    {
        std::lock_guard guard(speech_mutex_);
        ++transcriptions_;
    }
    struct Done {
        Engine* e;
        ~Done() {
            std::lock_guard guard(e->speech_mutex_);
            --e->transcriptions_;
            e->speech_idle_.notify_all();
        }
    } done{this};
    return model->transcribe(audio, hint);
}

void Engine::_wait_for_speech_idle() {
    // Bounded, so a transcription that never ends cannot hold the dictation's text back.
    constexpr std::chrono::seconds SPEECH_FIRST_WAIT{30};
    std::unique_lock guard(speech_mutex_);
    speech_idle_.wait_for(guard, SPEECH_FIRST_WAIT, [this] { return transcriptions_ == 0; });
}

}  // namespace vocarra
