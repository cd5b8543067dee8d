#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/download_progress.h"

namespace vocarra {

// One loaded speech model. transcribe() may be called from several threads at once.
class Recogniser {
  public:
    virtual ~Recogniser() = default;
    // English text of 16 kHz mono samples: segments trimmed and joined with one space.
    // `hint` (the vocabulary hint) steers the decoding when present. Throws on failure.
    virtual std::string transcribe(std::span<const float> audio,
                                   const std::optional<std::string>& hint) = 0;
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
