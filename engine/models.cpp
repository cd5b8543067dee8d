// The façade's model calls: the speech model's load, then the cleanup model's start.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/model_files.h"
#include "engine/engine.h"

namespace vocarra {

void Engine::load_models() {
    status(EngineState::Working, "Loading speech model...");
    // The model of the chosen size for the languages chosen: English alone keeps the
    // English models.
    const Transcriber::LoadResult result = speech_.load(
        speech_model_name(settings_.whisper_model(), speech_family(settings_.languages())),
        _speech_download_reporter());
    switch (result.outcome) {
        case Transcriber::LoadResult::Outcome::Superseded:
            return;  // the newer load's texts stand
        case Transcriber::LoadResult::Outcome::Failed:
            status(EngineState::Error, "Speech model failed: " + result.error);
            return;
        case Transcriber::LoadResult::Outcome::Stored:
            break;
    }
    status(EngineState::Idle, _idle_text());
    if (settings_.cleanup_mode() == CleanupMode::Best) {
        cleaner().load_in_background();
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
    cleanup_.ensure();
}

}  // namespace vocarra
