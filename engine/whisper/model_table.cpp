#include "engine/whisper/model_table.h"

#include <stdexcept>
#include <utility>

namespace vocarra {

namespace {

// ggml files begin with the 32-bit magic "ggml" in little-endian byte order.
const std::string GGML_MAGIC = "lmgg";
const std::string WHISPER_REPO = "ggerganov/whisper.cpp";

// Sizes and SHA-256 sums are pinned only where two independent published manifests
// agree (a wrong pin would reject every real download). Without a pin a download is
// checked against what the hub declares for it, and for its magic.
const std::vector<std::pair<std::string, HubFile>>& table() {
    static const std::vector<std::pair<std::string, HubFile>> t = {
        {"tiny.en", {WHISPER_REPO, "ggml-tiny.en-q8_0.bin", {}, {}, GGML_MAGIC}},
        {"base.en",
         {WHISPER_REPO, "ggml-base.en-q8_0.bin", 81781811,
          "a4d4a0768075e13cfd7e19df3ae2dbc4a68d37d36a7dad45e8410c9a34f8c87e", GGML_MAGIC}},
        {"small.en", {WHISPER_REPO, "ggml-small.en-q8_0.bin", {}, {}, GGML_MAGIC}},
        {"medium.en", {WHISPER_REPO, "ggml-medium.en-q8_0.bin", {}, {}, GGML_MAGIC}},
    };
    return t;
}

}  // namespace

const std::vector<std::string>& whisper_model_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& [name, file] : table()) {
            n.push_back(name);
        }
        return n;
    }();
    return names;
}

const HubFile& whisper_model_file(const std::string& name) {
    for (const auto& [n, file] : table()) {
        if (n == name) {
            return file;
        }
    }
    std::string choices;
    for (const auto& n : whisper_model_names()) {
        choices += (choices.empty() ? "" : ", ") + n;
    }
    throw std::invalid_argument("unknown speech model \"" + name + "\" (choose " + choices + ")");
}

const HubFile& vad_model_file() {
    static const HubFile f{"ggml-org/whisper-vad", "ggml-silero-v5.1.2.bin", {}, {}, GGML_MAGIC};
    return f;
}

}  // namespace vocarra
