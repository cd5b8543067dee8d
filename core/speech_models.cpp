#include "core/speech_models.h"

#include <array>

namespace vocarra {

namespace {

// Sizes and SHA-256 sums are pinned only where two independent published manifests
// agree (a wrong pin would reject every real download). Without a pin a download is
// checked against what the hub declares for it.
constexpr std::array<SpeechModel, 4> MODELS{{
    {"tiny.en", "ggml-tiny.en-q8_0.bin", std::nullopt, {}},
    {"base.en", "ggml-base.en-q8_0.bin", 81781811,
     "a4d4a0768075e13cfd7e19df3ae2dbc4a68d37d36a7dad45e8410c9a34f8c87e"},
    {"small.en", "ggml-small.en-q8_0.bin", std::nullopt, {}},
    {"medium.en", "ggml-medium.en-q8_0.bin", std::nullopt, {}},
}};

}  // namespace

std::span<const SpeechModel> speech_models() {
    return MODELS;
}

}  // namespace vocarra
