#include "engine/whisper/whisper_recogniser.h"

#include <ggml-backend.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/memory_shortage.h"
#include "core/paths.h"
#include "core/platform/cpu_times.h"
#include "core/thread_budget.h"
#include "engine/whisper/hot_words.h"
#include "engine/whisper/model_file_reader.h"
#include "engine/whisper/voice_filter.h"
#include "engine/whisper/voice_spans.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

constexpr int SAMPLES_PER_FRAME = 320;    // one encoder frame: two 10 ms mel frames
constexpr int WINDOW_MARGIN_FRAMES = 64;  // about 1.3 s beyond the end of the audio
constexpr int WINDOW_FLOOR_FRAMES = 256;  // about 5 s
// whisper.cpp skips input shorter than 100 ms and does poorly on very short windows;
// short audio is padded with silence to this length.
constexpr std::size_t MIN_SAMPLES = SAMPLE_RATE;
// Without the voice-activity model: 20 ms frames never louder than this RMS are silence
// (about -46 dBFS, well under quiet speech on a laptop microphone).
constexpr float SILENCE_RMS = 0.005f;
// Silence put between two speech stretches found by the voice-activity model.
constexpr std::size_t GAP_SAMPLES = SAMPLE_RATE / 10;

void on_whisper_log(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN) {
        return;
    }
    std::string s = text ? text : "";
    if (level == GGML_LOG_LEVEL_ERROR) {
        note_engine_error(s);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    if (!s.empty()) {
        log("whisper:", s);
    }
}

bool loud_enough(std::span<const float> audio) {
    constexpr std::size_t FRAME = SAMPLE_RATE / 50;
    for (std::size_t i = 0; i < audio.size(); i += FRAME) {
        const std::size_t n = std::min(FRAME, audio.size() - i);
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            sum += static_cast<double>(audio[i + k]) * audio[i + k];
        }
        if (std::sqrt(sum / static_cast<double>(n)) > SILENCE_RMS) {
            return true;
        }
    }
    return false;
}

struct FilterData {
    const HotWords* words;
    std::vector<int> decoded;
    int min_tokens = 0;  // the end of text is held back until this many were decoded
};

void decode_filter(whisper_context* ctx, whisper_state*, const whisper_token_data* tokens,
                   int n_tokens, float* logits, void* user) {
    auto& d = *static_cast<FilterData*>(user);
    d.decoded.resize(static_cast<std::size_t>(n_tokens));
    for (int i = 0; i < n_tokens; ++i) {
        d.decoded[static_cast<std::size_t>(i)] = tokens[i].id;
    }
    // Only text tokens are steered; the special tokens follow the text tokens in the table.
    const whisper_token eot = whisper_token_eot(ctx);
    if (!d.words->empty()) {
        d.words->apply(d.decoded, std::span<float>(logits, static_cast<std::size_t>(eot)));
    }
    if (n_tokens < d.min_tokens) {
        logits[eot] = -INFINITY;
    }
}

}  // namespace

int WhisperOptions::default_threads() {
    return static_cast<int>(std::clamp(usable_processors(), 1u, 8u));
}

int fitted_audio_ctx(std::size_t n_samples, int model_audio_ctx) {
    const std::size_t frames = (n_samples + SAMPLES_PER_FRAME - 1) / SAMPLES_PER_FRAME;
    if (frames > static_cast<std::size_t>(model_audio_ctx)) {
        return 0;  // more than one window: whisper.cpp walks the audio window by window
    }
    const int want = static_cast<int>(frames) + WINDOW_MARGIN_FRAMES;
    return std::min(model_audio_ctx, std::max(WINDOW_FLOOR_FRAMES, want));
}

void route_whisper_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(&on_whisper_log, nullptr);
        // A build with ggml's CPU variants as loadable modules (runtime CPU dispatch)
        // registers no backend until asked; whisper.cpp does not ask.
        if (ggml_backend_reg_count() == 0) {
            ggml_backend_load_all();
        }
    });
}

void WhisperRecogniser::ContextFree::operator()(whisper_context* c) const {
    whisper_free(c);
}
void WhisperRecogniser::StateFree::operator()(whisper_state* s) const {
    whisper_free_state(s);
}

void try_voice_filter(const fs::path& file) {
    route_whisper_log();
    const std::string name = file.filename().string();
    MemoryShortageWatch shortage;
    const auto fail = [&](const std::string& what) {
        if (shortage.seen()) {
            throw OutOfMemoryError("not enough memory for the voice filter " + name);
        }
        throw std::runtime_error(what);
    };
    const std::unique_ptr<VoiceFilter> vad = VoiceFilter::open(file);
    if (!vad) {
        fail("cannot load the voice filter " + name);
    }
    std::vector<float> tone(SAMPLE_RATE);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
    }
    try {
        vad->speech(tone);
    } catch (const std::runtime_error&) {
        fail("the voice filter " + name + " does not run");
    }
}

std::string damaged_speech_model_text(const std::string& file) {
    return "cannot load the speech model " + file + " (damaged or not a whisper.cpp model file)";
}

std::string no_memory_speech_model_text(const std::string& file) {
    return "not enough memory for the speech model " + file;
}

WhisperRecogniser::WhisperRecogniser(const fs::path& model,
                                     const std::optional<fs::path>& vad_model,
                                     WhisperOptions options)
    : options_(options) {
    route_whisper_log();
    options_.threads = std::max(1, options_.threads);
    options_.max_parallel = std::max(1, options_.max_parallel);
    auto cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    const std::string name = model.filename().string();
    const std::string damaged = damaged_speech_model_text(name);
    const std::string no_memory = no_memory_speech_model_text(name);
    MemoryShortageWatch shortage;
    ModelFileReader reader(model);
    if (!reader.is_open()) {
        throw std::runtime_error("cannot open the speech model " + name);
    }
    ctx_.reset(whisper_init_with_params_no_state(reader.loader(), cparams));
    if (!ctx_) {
        if (shortage.seen()) {
            throw OutOfMemoryError(no_memory);
        }
        throw std::runtime_error(damaged);
    }
    if (vad_model) {
        MemoryShortageWatch vad_shortage;
        bool vad_no_memory = false;
        try {
            vad_ = VoiceFilter::open(*vad_model);
        } catch (const std::bad_alloc&) {
            vad_no_memory = true;  // worth having, not worth failing the load for
        }
        if (!vad_) {
            log("Voice filter unavailable:",
                (vad_no_memory || vad_shortage.seen() ? "not enough memory for " : "cannot load ") +
                    vad_model->filename().string());
        }
    }
    // One state up front, and the warm-up: loading fails here rather than at the first
    // dictation. A file cut short after its header loads as a model without weights,
    // which fails as soon as it is used.
    try {
        _release_state(_acquire_state());
        if (options_.warm_up) {
            auto s = _acquire_state();
            const std::vector<float> quiet(MIN_SAMPLES, 0.0f);
            _decode(s.get(), quiet, std::nullopt);
            _release_state(std::move(s));
        }
    } catch (const OutOfMemoryError&) {
        throw;  // the machine, not the file
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError(no_memory);
    } catch (const std::exception&) {
        if (shortage.seen()) {
            throw OutOfMemoryError(no_memory);
        }
        std::throw_with_nested(std::runtime_error(damaged));
    }
}

WhisperRecogniser::~WhisperRecogniser() {
    idle_states_.clear();  // states go before their context
}

WhisperRecogniser::StatePtr WhisperRecogniser::_acquire_state() {
    std::unique_lock lock(states_mutex_);
    state_free_.wait(lock,
                     [&] { return !idle_states_.empty() || states_made_ < options_.max_parallel; });
    if (!idle_states_.empty()) {
        StatePtr s = std::move(idle_states_.back());
        idle_states_.pop_back();
        return s;
    }
    ++states_made_;
    lock.unlock();
    StatePtr s(whisper_init_state(ctx_.get()));
    if (!s) {
        std::lock_guard again(states_mutex_);
        --states_made_;
        state_free_.notify_one();
        throw OutOfMemoryError("not enough memory for the speech model");
    }
    return s;
}

void WhisperRecogniser::_release_state(StatePtr s) {
    {
        std::lock_guard lock(states_mutex_);
        idle_states_.push_back(std::move(s));
    }
    state_free_.notify_one();
}

std::vector<float> WhisperRecogniser::_speech(std::span<const float> audio) {
    if (!vad_) {
        if (!loud_enough(audio)) {
            return {};
        }
        return {audio.begin(), audio.end()};
    }
    return join_ranges(audio, vad_->speech(audio), GAP_SAMPLES);
}

std::string WhisperRecogniser::transcribe(std::span<const float> audio,
                                          const std::optional<std::string>& hint) {
    std::vector<float> speech = _speech(audio);
    if (speech.empty()) {
        return {};
    }
    if (speech.size() < MIN_SAMPLES) {
        speech.resize(MIN_SAMPLES, 0.0f);
    }
    StatePtr state = _acquire_state();
    try {
        std::string text = _decode(state.get(), speech, hint);
        _release_state(std::move(state));
        return text;
    } catch (...) {
        _release_state(std::move(state));
        throw;
    }
}

std::string WhisperRecogniser::_decode(whisper_state* state, std::span<const float> samples,
                                       const std::optional<std::string>& hint) {
    auto p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // As many threads as the other programs leave processors free (see ThreadBudget).
    p.n_threads = thread_budget().choose(options_.threads);
    p.language = "en";
    p.translate = false;
    p.detect_language = false;
    p.no_context = true;            // every call stands alone; the hint is the only prompt
    p.carry_initial_prompt = true;  // and it steers every 30 s window of long audio
    p.no_timestamps = true;         // the text is all we use; fewer tokens to decode
    p.print_progress = false;
    p.print_realtime = false;
    p.print_special = false;
    p.print_timestamps = false;
    p.greedy.best_of = 1;
    p.beam_search.beam_size = 1;
    p.vad = false;  // done beforehand in _speech, on our own voice-activity context
    if (options_.fit_window) {
        p.audio_ctx = fitted_audio_ctx(samples.size(), whisper_model_n_audio_ctx(ctx_.get()));
    }

    HotWords words;
    if (hint && !hint->empty()) {
        p.initial_prompt = hint->c_str();
        std::vector<std::vector<int>> seqs;
        std::vector<whisper_token> buf(64);
        for (const auto& entry : hint_entries(*hint)) {
            const std::string text = " " + entry;
            const int n = whisper_tokenize(ctx_.get(), text.c_str(), buf.data(),
                                           static_cast<int>(buf.size()));
            if (n > 0) {
                seqs.emplace_back(buf.begin(), buf.begin() + n);
            }
        }
        words = HotWords(std::move(seqs));
    }
    FilterData filter{&words, {}};
    if (options_.min_tokens_per_second > 0) {
        const double window_seconds =
            std::min(30.0, static_cast<double>(samples.size()) / SAMPLE_RATE);
        filter.min_tokens = static_cast<int>(options_.min_tokens_per_second * window_seconds);
        p.temperature_inc = 0.0f;
    }
    if (!words.empty() || filter.min_tokens > 0) {
        p.logits_filter_callback = &decode_filter;
        p.logits_filter_callback_user_data = &filter;
    }

    const int rc = whisper_full_with_state(ctx_.get(), state, p, samples.data(),
                                           static_cast<int>(samples.size()));
    if (rc != 0) {
        throw std::runtime_error("speech recognition failed (whisper.cpp error " +
                                 std::to_string(rc) + ")");
    }
    std::string text;
    const int n = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < n; ++i) {
        const char* seg = whisper_full_get_segment_text_from_state(state, i);
        if (i > 0) {
            text += ' ';
        }
        text += ascii::trim(seg ? seg : "", ascii::is_json_space);
    }
    return std::string(ascii::trim(text, ascii::is_json_space));
}

}  // namespace vocarra
