#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/speech_languages.h"

namespace vocarra {

// The model files the program loads.
enum class ModelKind { speech, voice_filter, cleanup };

// One model file on the model hub, with what is known about it for checking.
struct ModelFile {
    ModelKind kind;
    std::string_view name;  // a speech model's settings name ("base.en"); a short label else
    std::string_view repo;  // "ggerganov/whisper.cpp"
    std::string_view file;  // "ggml-base.en-q8_0.bin", also its name in the models folder
    // Pinned size and SHA-256 (lower-case hex, or empty), set only where independent
    // published manifests agree: a wrong pin would reject every real download. Without
    // them a download is checked against what the hub declares for it.
    std::optional<std::uint64_t> size;
    std::string_view sha256;
    std::string_view magic;  // the file's first bytes ("lmgg", "GGUF")
    // A speech model's languages: English only ("base.en") or all of whisper's ("base").
    SpeechFamily family = SpeechFamily::english;
};

// The speech model of a settings record that names none.
inline constexpr std::string_view DEFAULT_SPEECH_MODEL = "base.en";

// Every model file, speech models in the order the Settings page offers them.
std::span<const ModelFile> model_files();

// Every speech model, English ones first.
const std::vector<ModelFile>& speech_models();
// The speech models of one family, smallest first: what the Settings page offers.
std::vector<ModelFile> speech_models(SpeechFamily family);
// The settings name of the model of `name`'s size ("base.en" and "base" are one size) in
// `family`: what is loaded for the languages chosen. A name of no known size is returned
// as it is, so that loading it fails as an unknown model.
std::string speech_model_name(std::string_view name, SpeechFamily family);
// The speech model a settings name names. Throws std::invalid_argument naming the
// choices for an unknown name.
const ModelFile& speech_model(std::string_view name);
// The voice-activity model the recogniser filters its audio with.
const ModelFile& voice_filter_model();
// The language model that tidies the text in best mode.
const ModelFile& cleanup_model();

}  // namespace vocarra
