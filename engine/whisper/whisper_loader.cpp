// WhisperRecogniserLoader: the speech model and the voice-activity model from the models
// folder, fetched when missing and checked before they are loaded here.
#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/log.h"
#include "core/memory_shortage.h"
#include "core/model_files.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

// Progress now and then in the log, named after the file being fetched; every step also
// to `also` when given.
DownloadProgress progress_for(const HubFile& f, DownloadProgress also = {}) {
    return [name = f.file, last = std::chrono::steady_clock::time_point{}, also = std::move(also)](
               std::uint64_t done, std::optional<std::uint64_t> total) mutable {
        if (also) {
            also(done, total);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::seconds(5)) {
            return;
        }
        last = now;
        const auto mb = [](std::uint64_t b) { return std::to_string(b / 1000000); };
        log("Downloading", name + ":",
            total ? mb(done) + " of " + mb(*total) + " MB" : mb(done) + " MB");
    };
}

CheckedModelFile fetch_checked(const HubFile& f, ModelKind kind, std::string_view what,
                               const fs::path& dir, const DownloadProgress& progress = {}) {
    return fetch_checked_model(kind, what, dir / f.file,
                               [&] { return fetch_hub_file(f, dir, progress_for(f, progress)); });
}

}  // namespace

WhisperRecogniserLoader::WhisperRecogniserLoader(fs::path models_dir, WhisperOptions options)
    : models_dir_(std::move(models_dir)), options_(options) {
    route_whisper_log();
}

std::optional<fs::path> usable_voice_filter(const fs::path& models_dir, bool fetch) {
    const HubFile file = hub_file(voice_filter_model());
    try {
        std::error_code ec;
        if (!fetch && !fs::exists(models_dir / file.file, ec)) {
            return std::nullopt;
        }
        const CheckedModelFile vad =
            fetch ? fetch_checked(file, ModelKind::voice_filter, "Voice filter", models_dir)
                  : CheckedModelFile{
                        models_dir / file.file,
                        check_model_file(ModelKind::voice_filter, models_dir / file.file)};
        switch (vad.check.verdict) {
            case ModelVerdict::passed:
                return vad.path;
            case ModelVerdict::unchecked:
                log("Voice filter unavailable:",
                    not_checked_text("voice filter", vad.path, vad.check));
                return std::nullopt;
            case ModelVerdict::damaged:
            case ModelVerdict::no_memory:
                break;
        }
        log("Voice filter unavailable:", vad.check.reason);
    } catch (const std::exception& e) {
        // The voice-activity filter is worth having but not worth failing the load for.
        log("Voice filter unavailable:", e.what());
    }
    return std::nullopt;
}

std::shared_ptr<Recogniser> WhisperRecogniserLoader::load(const std::string& name,
                                                          const DownloadProgress& progress) {
    const HubFile file = hub_file(speech_model(name));
    const fs::path& dir = models_dir_;
    if (dir.empty()) {
        throw std::runtime_error("no models folder");
    }

    const CheckedModelFile model =
        fetch_checked(file, ModelKind::speech, "Speech model", dir, progress);
    switch (model.check.verdict) {
        case ModelVerdict::damaged:
            log("Speech model unusable:", model.check.reason);
            throw std::runtime_error(damaged_speech_model_text(file.file));
        case ModelVerdict::no_memory:
            throw OutOfMemoryError(no_memory_speech_model_text(file.file));
        case ModelVerdict::unchecked:
            // Loading a file no checker has loaded could take the program down.
            throw std::runtime_error(not_checked_text("speech model", model.path, model.check));
        case ModelVerdict::passed:
            break;
    }
    // A file that loaded in the check is not damaged: whatever fails here, fetching it
    // again would not help.
    return std::make_shared<WhisperRecogniser>(model.path, usable_voice_filter(dir, true),
                                               options_);
}

}  // namespace vocarra
