#include "core/model_files.h"

#include <array>
#include <stdexcept>
#include <string>

namespace vocarra {

namespace {

constexpr std::string_view WHISPER_REPO = "ggerganov/whisper.cpp";
// ggml files begin with the 32-bit magic "ggml" in little-endian byte order.
constexpr std::string_view GGML_MAGIC = "lmgg";
constexpr std::string_view GGUF_MAGIC = "GGUF";

// One row a file. The speech models are whisper.cpp's 8-bit checkpoints; a new one is a
// row here, with its pins where they are known (docs/downloads-and-instance.md names the
// manifests the pins below come from).
constexpr std::array MODELS{
    ModelFile{ModelKind::speech, "tiny.en", WHISPER_REPO, "ggml-tiny.en-q8_0.bin", 43550795,
              "5bc2b3860aa151a4c6e7bb095e1fcce7cf12c7b020ca08dcec0c6d018bb7dd94", GGML_MAGIC},
    ModelFile{ModelKind::speech, "base.en", WHISPER_REPO, "ggml-base.en-q8_0.bin", 81781811,
              "a4d4a0768075e13cfd7e19df3ae2dbc4a68d37d36a7dad45e8410c9a34f8c87e", GGML_MAGIC},
    ModelFile{ModelKind::speech, "small.en", WHISPER_REPO, "ggml-small.en-q8_0.bin", 264477561,
              "67a179f608ea6114bd3fdb9060e762b588a3fb3bd00c4387971be4d177958067", GGML_MAGIC},
    ModelFile{ModelKind::speech, "medium.en", WHISPER_REPO, "ggml-medium.en-q8_0.bin", 823382461,
              "43fa2cd084de5a04399a896a9a7a786064e221365c01700cea4666005218f11c", GGML_MAGIC},
    // The multilingual checkpoints of the same sizes, for languages other than English.
    ModelFile{ModelKind::speech, "tiny", WHISPER_REPO, "ggml-tiny-q8_0.bin", 43537433,
              "c2085835d3f50733e2ff6e4b41ae8a2b8d8110461e18821b09a15c40c42d1cca", GGML_MAGIC,
              SpeechFamily::multilingual},
    ModelFile{ModelKind::speech, "base", WHISPER_REPO, "ggml-base-q8_0.bin", 81768585,
              "c577b9a86e7e048a0b7eada054f4dd79a56bbfa911fbdacf900ac5b567cbb7d9", GGML_MAGIC,
              SpeechFamily::multilingual},
    ModelFile{ModelKind::speech, "small", WHISPER_REPO, "ggml-small-q8_0.bin", 264464607,
              "49c8fb02b65e6049d5fa6c04f81f53b867b5ec9540406812c643f177317f779f", GGML_MAGIC,
              SpeechFamily::multilingual},
    ModelFile{ModelKind::speech, "medium", WHISPER_REPO, "ggml-medium-q8_0.bin", 823369779,
              "42a1ffcbe4167d224232443396968db4d02d4e8e87e213d3ee2e03095dea6502", GGML_MAGIC,
              SpeechFamily::multilingual},
    ModelFile{ModelKind::voice_filter, "silero-v5.1.2", "ggml-org/whisper-vad",
              "ggml-silero-v5.1.2.bin", 885098,
              "29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf", GGML_MAGIC},
    ModelFile{ModelKind::cleanup, "qwen2.5-1.5b-instruct", "Qwen/Qwen2.5-1.5B-Instruct-GGUF",
              "qwen2.5-1.5b-instruct-q4_k_m.gguf", 1117320736,
              "6a1a2eb6d15622bf3c96857206351ba97e1af16c30d7a74ee38970e434e9407e", GGUF_MAGIC},
};

// A speech model's size: its settings name without the English models' ".en".
std::string_view size_of(std::string_view name) {
    constexpr std::string_view ENGLISH_SUFFIX = ".en";
    if (name.size() > ENGLISH_SUFFIX.size() && name.ends_with(ENGLISH_SUFFIX)) {
        name.remove_suffix(ENGLISH_SUFFIX.size());
    }
    return name;
}

// The one row of a kind the program has a single file of.
const ModelFile& only(ModelKind kind) {
    for (const ModelFile& m : MODELS) {
        if (m.kind == kind) {
            return m;
        }
    }
    throw std::logic_error("no model file of this kind");
}

}  // namespace

std::span<const ModelFile> model_files() {
    return MODELS;
}

const std::vector<ModelFile>& speech_models() {
    static const std::vector<ModelFile> speech = [] {
        std::vector<ModelFile> rows;
        for (const ModelFile& m : MODELS) {
            if (m.kind == ModelKind::speech) {
                rows.push_back(m);
            }
        }
        return rows;
    }();
    return speech;
}

std::vector<ModelFile> speech_models(SpeechFamily family) {
    std::vector<ModelFile> rows;
    for (const ModelFile& m : speech_models()) {
        if (m.family == family) {
            rows.push_back(m);
        }
    }
    return rows;
}

std::string speech_model_name(std::string_view name, SpeechFamily family) {
    for (const ModelFile& m : speech_models()) {
        if (m.family == family && size_of(m.name) == size_of(name)) {
            return std::string(m.name);
        }
    }
    return std::string(name);
}

const ModelFile& speech_model(std::string_view name) {
    for (const ModelFile& m : speech_models()) {
        if (m.name == name) {
            return m;
        }
    }
    std::string choices;
    for (const ModelFile& m : speech_models()) {
        choices += (choices.empty() ? "" : ", ") + std::string(m.name);
    }
    throw std::invalid_argument("unknown speech model \"" + std::string(name) + "\" (choose " +
                                choices + ")");
}

const ModelFile& voice_filter_model() {
    static const ModelFile& row = only(ModelKind::voice_filter);
    return row;
}

const ModelFile& cleanup_model() {
    static const ModelFile& row = only(ModelKind::cleanup);
    return row;
}

}  // namespace vocarra
