#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vocarra {

// A speech model the settings can name: whisper.cpp's 8-bit checkpoint of that size.
struct SpeechModel {
    std::string_view name;              // the settings name, "base.en"
    std::string_view file;              // its file on the model hub, "ggml-base.en-q8_0.bin"
    std::optional<std::uint64_t> size;  // pinned size in bytes, where known
    std::string_view sha256;            // pinned SHA-256 (lower-case hex), or empty
};

// The speech models in the order the Settings page offers them.
std::span<const SpeechModel> speech_models();

}  // namespace vocarra
