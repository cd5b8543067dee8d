#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/download_progress.h"
#include "core/language.h"

namespace vocarra {

// What a speech model hears of the language of some audio.
struct LanguageOdds {
    // The speech it found in the audio (what it would transcribe), in seconds.
    double voice_seconds = 0.0;
    // The probability of each language asked about, in the order asked; all zero when
    // there was no speech.
    std::vector<float> probabilities;
};

// One loaded speech model. Its calls may come from several threads at once.
class Recogniser {
  public:
    virtual ~Recogniser() = default;
    // The text of 16 kHz mono samples spoken in `language`: segments trimmed and joined
    // with one space. `hint` (the vocabulary hint) steers the decoding when present.
    // Throws on failure.
    virtual std::string transcribe(std::span<const float> audio,
                                   const std::optional<std::string>& hint,
                                   const Language& language) = 0;
    // The same in English.
    std::string transcribe(std::span<const float> audio, const std::optional<std::string>& hint) {
        return transcribe(audio, hint, ENGLISH);
    }
    // How likely each of `among` is the language spoken in `audio` (its speech only).
    // Throws on failure.
    virtual LanguageOdds language_odds(std::span<const float> audio,
                                       const std::vector<Language>& among) = 0;
};

// Loads the model with the given settings name ("base.en", ...), fetching it once when
// missing; `progress` (may be empty) hears how the model file's download goes. Throws
// std::exception with a readable message on failure.
class RecogniserLoader {
  public:
    virtual ~RecogniserLoader() = default;
    virtual std::shared_ptr<Recogniser> load(const std::string& name,
                                             const DownloadProgress& progress) = 0;
    // The same, with nobody told how a download goes.
    std::shared_ptr<Recogniser> load(const std::string& name) { return load(name, {}); }
};

}  // namespace vocarra
