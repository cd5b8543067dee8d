// vocarra-cli transcribe FILE.wav [--model PATH] [--vocab ENTRY]... [--threads N]
//                                   [--language CODE]...
//
// Prints the raw transcript of a WAV file on standard output. The audio is made 16 kHz
// mono and cut into chunks the way a live recording is: blocks gather until 8 s are in,
// the buffer is cut at the quietest spot of its last 2 s, and what is left at the end is
// the tail, transcribed when it lasts at least 0.5 s. Without --model the settings'
// speech model is used (fetched once into the models folder when missing); the
// vocabulary hint comes from the settings, plus any --vocab entries. --threads sets the
// CPU threads per transcription (default: the program's choice). The languages are the
// settings' unless --language gives them (the settings' speech model is then the one of its
// size for them); with several, the likeliest of them in the file's speech is used for
// the whole file, as a dictation does. Log lines, with the language, go to standard error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/memory_shortage.h"
#include "core/model_files.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/speech_languages.h"
#include "engine/chunker.h"
#include "engine/engine.h"
#include "engine/language_choice.h"
#include "engine/whisper/wav_file.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"
#include "tools/cli/commands.h"

namespace vocarra::cli {

namespace {

// Samples handed over per audio callback (about 64 ms, a typical input block).
constexpr std::size_t BLOCK_SAMPLES = 1024;

int transcribe_usage() {
    std::fprintf(stderr,
                 "usage: vocarra-cli transcribe FILE.wav [--model PATH] [--vocab ENTRY]... "
                 "[--threads N] [--language CODE]...\n");
    return 2;
}

// Sends standard output (where log lines go) to standard error while it lives.
class LogToStderr {
  public:
    LogToStderr() : saved_(::dup(1)) {
        std::fflush(stdout);
        ::dup2(2, 1);
    }
    ~LogToStderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    LogToStderr(const LogToStderr&) = delete;
    LogToStderr& operator=(const LogToStderr&) = delete;

  private:
    int saved_;
};

struct Pieces {
    std::vector<std::vector<float>> chunks;
    std::vector<float> tail;
};

// The chunks and the tail of `audio` as the live capture would cut them.
Pieces cut_like_a_recording(const std::vector<float>& audio) {
    Pieces out;
    Chunker chunker;
    const std::span<const float> all(audio);
    for (std::size_t at = 0; at < all.size(); at += BLOCK_SAMPLES) {
        if (auto chunk = chunker.add(all.subspan(at, std::min(BLOCK_SAMPLES, all.size() - at)))) {
            out.chunks.push_back(std::move(*chunk));
        }
    }
    out.tail = chunker.take_rest();
    return out;
}

}  // namespace

int transcribe(int argc, char** argv) {
    std::string wav, model;
    std::vector<Language> languages;
    std::vector<std::string> extra_vocab;
    WhisperOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--model" && has_value) {
            model = argv[++i];
        } else if (a == "--threads" && has_value) {
            options.threads = std::atoi(argv[++i]);
            if (options.threads < 1) {
                return transcribe_usage();
            }
        } else if (a == "--language" && has_value) {
            languages.push_back(Language{argv[++i]});
        } else if (a == "--vocab" && has_value) {
            extra_vocab.emplace_back(argv[++i]);
        } else if (wav.empty() && !a.starts_with("--")) {
            wav = argv[i];
        } else {
            return transcribe_usage();
        }
    }
    if (wav.empty()) {
        return transcribe_usage();
    }

    std::string text;
    try {
        LogToStderr quiet;
        const Paths p = locate_paths_from_environment();
        const Settings settings(load_json(p.SETTINGS_FILE, DEFAULT_SETTINGS()));
        std::vector<std::string> vocab = settings.vocab();
        vocab.insert(vocab.end(), extra_vocab.begin(), extra_vocab.end());
        const std::optional<std::string> hint = vocabulary_hint(vocab);
        if (languages.empty()) {
            languages = settings.languages();
        }
        for (const Language& l : languages) {
            if (!speech_language(l.code)) {
                throw std::runtime_error("unknown language \"" + l.code + "\"");
            }
        }

        const std::vector<float> audio = read_wav_16k_mono(path_from_utf8(wav));
        std::shared_ptr<Recogniser> recogniser;
        if (!model.empty()) {
            // A given model file, loaded here only after the checker loaded it; the voice
            // filter is used when it is already in place.
            const ModelCheck check = check_model_file(ModelKind::speech, path_from_utf8(model));
            if (check.verdict == ModelVerdict::no_memory) {
                throw OutOfMemoryError("not enough memory for the speech model " + model);
            }
            if (check.verdict == ModelVerdict::unchecked) {
                throw std::runtime_error(not_checked_text("speech model", model, check));
            }
            if (check.verdict != ModelVerdict::passed) {
                throw std::runtime_error("cannot load the speech model " + model + " - " +
                                         check.reason);
            }
            recogniser = std::make_shared<WhisperRecogniser>(
                path_from_utf8(model), usable_voice_filter(p.MODELS_DIR, false), options);
        } else {
            fs::create_directories(p.MODELS_DIR);
            recogniser =
                WhisperRecogniserLoader(p.MODELS_DIR, options)
                    .load(speech_model_name(settings.whisper_model(), speech_family(languages)));
        }

        Language language = languages.front();
        if (languages.size() > 1) {
            const std::size_t heard = std::min(audio.size(), std::size_t{30} * SAMPLE_RATE);
            const LanguageOdds odds =
                recogniser->language_odds(std::span(audio).first(heard), languages);
            language = likeliest_language(odds, languages, 0.0).value_or(language);
        }
        log("Language:", language.code);

        const Pieces pieces = cut_like_a_recording(audio);
        std::vector<std::string> texts;
        for (const auto& chunk : pieces.chunks) {
            texts.push_back(recogniser->transcribe(chunk, hint, language));
        }
        if (Chunker::tail_worth_transcribing(pieces.tail.size())) {
            texts.push_back(recogniser->transcribe(pieces.tail, hint, language));
        }
        for (const auto& t : texts) {
            if (t.empty()) {
                continue;
            }
            text += (text.empty() ? "" : " ") + t;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vocarra-cli transcribe: %s\n", e.what());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace vocarra::cli
