#include "core/speech_models.h"

#include <array>

namespace vocarra {

namespace {

// Sizes and SHA-256 sums are pinned only where independent published manifests agree
// (a wrong pin would reject every real download); docs/downloads-and-instance.md names
// them. Without a pin a download is checked against what the hub declares for it.
constexpr std::array<SpeechModel, 4> MODELS{{
    {"tiny.en", "ggml-tiny.en-q8_0.bin", 43550795,
     "5bc2b3860aa151a4c6e7bb095e1fcce7cf12c7b020ca08dcec0c6d018bb7dd94"},
    {"base.en", "ggml-base.en-q8_0.bin", 81781811,
     "a4d4a0768075e13cfd7e19df3ae2dbc4a68d37d36a7dad45e8410c9a34f8c87e"},
    {"small.en", "ggml-small.en-q8_0.bin", 264477561,
     "67a179f608ea6114bd3fdb9060e762b588a3fb3bd00c4387971be4d177958067"},
    {"medium.en", "ggml-medium.en-q8_0.bin", 823382461,
     "43fa2cd084de5a04399a896a9a7a786064e221365c01700cea4666005218f11c"},
}};

}  // namespace

std::span<const SpeechModel> speech_models() {
    return MODELS;
}

}  // namespace vocarra
