#include "engine/whisper/model_table.h"

#include <stdexcept>
#include <utility>

#include "core/speech_models.h"

namespace vocarra {

namespace {

// ggml files begin with the 32-bit magic "ggml" in little-endian byte order.
const std::string GGML_MAGIC = "lmgg";
const std::string WHISPER_REPO = "ggerganov/whisper.cpp";

// The hub files of the speech models, in their order.
const std::vector<std::pair<std::string, HubFile>>& table() {
    static const std::vector<std::pair<std::string, HubFile>> t = [] {
        std::vector<std::pair<std::string, HubFile>> files;
        for (const SpeechModel& m : speech_models()) {
            std::optional<std::string> sha256;
            if (!m.sha256.empty()) {
                sha256 = std::string(m.sha256);
            }
            files.emplace_back(std::string(m.name), HubFile{WHISPER_REPO, std::string(m.file),
                                                            m.size, sha256, GGML_MAGIC});
        }
        return files;
    }();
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
    // Pinned as the speech models are (docs/downloads-and-instance.md).
    static const HubFile f{"ggml-org/whisper-vad", "ggml-silero-v5.1.2.bin", 885098,
                           "29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf",
                           GGML_MAGIC};
    return f;
}

}  // namespace vocarra
