// Stop-to-paste latency of the whole dictation pipeline, against a naive pipeline in the
// same run.
//
// The real Engine with the whisper.cpp recogniser (a generated model with base.en
// dimensions at q8_0) and, in best mode, the real LocalCleaner (a generated model with
// Qwen2.5-1.5B dimensions in Q4_K_M). A scripted microphone plays espeak-ng speech in
// 512-sample blocks from its own thread; a tap starts the recording, a tap stops it once
// the audio has played, and the time runs from that stop tap to the paste.
//
// The naive pipeline does all its work after the stop: the whole recording through the
// model's full 30 s encoder window per window, the text passes, and in best mode the
// language model from an empty context.
//
//   pipeline_bench [--runs N] [--long-runs N] [--lengths 5,30,120] [--modes fast,best]
//                  [--threads N] [--pace X] [--lead-out S] [--whisper-model PATH]
//                  [--llm-model PATH] [--full-answers | --drafted-copies] [--load N]
//                  [--light-load N] [--never-busy] [--pause-after S] [--verbose]
//
// --pause-after S: a pause of 0.3 s (the room's noise) is put into every dictation at the
// quietest spot within 0.3 s of S seconds, as a speaker takes a breath; the synthetic
// passage has none inside its sentences. Best mode cuts a chunk there.
//
// --never-busy: the engine reads the machine as never busy, so its busy-machine downgrade
// (the quick cleanup after 3 s) never comes and every figure is the model's own time; on
// a shared machine whose other programs keep it crowded the downgrade otherwise decides
// every best-mode figure. (The threads the model gets still follow the processors free.)
//
// Runs: --runs per case (default 3), --long-runs for dictations over 30 s (default 1:
// a 120 s dictation in best mode costs minutes per run on two cores).
//
// Pace: audio arrives in real time by default. In fast mode dictations longer than 30 s
// arrive 4 times faster (--pace sets it for every length and mode) except their last 16 s
// (--lead-out), which always arrive in real time, so the chunk worker can catch up as it
// would have all along; the chunks still unfinished at the stop are printed for every
// case. Best mode keeps real time: its cleanup waits while the speech model works, and at
// 4 times the pace the speech model works nearly all the time (a piece of a 120 s
// dictation took 26 s to clean on two processors, against 4-5 s in real time).
//
// Answers: the generated language model cannot clean and ends its turn at random, so
// every cleanup answer (the engine's and the baseline's) is a copy of its dictated text,
// written one token a pass as a model would write it (see shape_answer);
// --full-answers runs them to the cleaner's token limit instead; --drafted-copies writes the
// same copies with prompt lookup's drafts, which a model that copies the text accepts.
//
// The LLM model is generated once into $VOCARRA_BENCH_CACHE (default
// ~/.cache/vocarra-bench), shared with bench_cleaner. Engine log lines go to a file in the
// scratch folder (--verbose: standard error).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bench/pipeline/answer_length.h"
#include "bench/pipeline/busy_load.h"
#include "bench/pipeline/naive.h"
#include "bench/pipeline/probes.h"
#include "bench/pipeline/report.h"
#include "bench/pipeline/run_program.h"
#include "bench/pipeline/speech.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/platform/cpu_times.h"
#include "core/settings.h"
#include "core/thread_budget.h"
#include "core/ui_message.h"
#include "engine/chunker.h"
#include "engine/engine.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_typist.h"
#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/scripted_mic.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"

namespace fs = std::filesystem;
using namespace vocarra;
using namespace vocarra::bench;
using vocarra::test::MicScript;
using vocarra::test::ScriptedMic;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double DEFAULT_LONG_PACE = 4.0;
constexpr double LONG_SECONDS = 30.0;         // longer dictations get the faster default pace
constexpr double DEBOUNCE_GAP = 0.9;          // the engine ignores taps closer than 0.8 s
constexpr double LIGHT_LOAD_SHARE = 1.0 / 3;  // of a processor, for each --light-load process

// Where the figures go: standard output as it was at the start (the engine's log lines,
// which also write to standard output, are sent elsewhere).
FILE* report = stdout;

struct Options {
    int runs = 3;
    int long_runs = 1;  // for dictations longer than LONG_SECONDS
    std::vector<double> lengths{5, 30, 120};
    // Without --lengths best mode leaves out its 120 s case: its two cleanups of a
    // 500-word text take several minutes on two cores.
    std::vector<double> best_lengths{5, 30};
    std::vector<std::string> modes{"fast", "best"};
    int threads = 2;
    std::optional<double> pace;
    double lead_out = 16;
    fs::path whisper_model = VOCARRA_PIPELINE_WHISPER_MODEL;
    fs::path llm_model;
    bool verbose = false;
    AnswerShape answers = AnswerShape::copy;
    // Tokens decoded per second of audio on both sides (real English speech gives about
    // 3.3); 0 leaves the generated model to end its text when it likes.
    double speech_tokens = 3.3;
    int load = 0;        // busy-loop processes beside the run
    int light_load = 0;  // processes using a third of a processor each beside the run
    bool never_busy = false;
    double pause_after = 0;  // 0: no pause put in
};

const char* answers_text(AnswerShape shape) {
    switch (shape) {
        case AnswerShape::copy:
            return "each answer a copy of its dictated text written one token a pass, as a "
                   "real model that kept every word would (the generated one cannot clean), "
                   "without prompt lookup's drafts";
        case AnswerShape::drafted_copy:
            return "each answer a copy of its dictated text with prompt lookup's drafts, which "
                   "a model that copies the text accepts (--drafted-copies: an upper bound; a "
                   "real model that changes words accepts fewer)";
        case AnswerShape::full:
            return "answers run to the token limit (--full-answers)";
    }
    return "";
}

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "%s\nusage: pipeline_bench [--runs N] [--long-runs N] [--lengths 5,30,120] "
                 "[--modes fast,best] "
                 "[--threads N] [--pace X] [--lead-out S] [--whisper-model PATH] "
                 "[--llm-model PATH] [--full-answers | --drafted-copies] [--speech-tokens X] "
                 "[--load N] [--light-load N] [--never-busy] [--pause-after S] [--verbose]\n",
                 why.c_str());
    std::exit(2);
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

double positive(const std::string& flag, const std::string& v) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || !(d > 0)) {
        usage(flag + " needs a positive number, not \"" + v + "\"");
    }
    return d;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--never-busy") {
            o.never_busy = true;
            continue;
        }
        if (a == "--full-answers") {
            o.answers = AnswerShape::full;
            continue;
        }
        if (a == "--drafted-copies") {
            o.answers = AnswerShape::drafted_copy;
            continue;
        }
        if (i + 1 >= argc) {
            usage("missing value for " + a);
        }
        const std::string v = argv[++i];
        if (a == "--runs") {
            o.runs = static_cast<int>(positive(a, v));
        } else if (a == "--speech-tokens") {
            o.speech_tokens = std::stod(v);
        } else if (a == "--load") {
            o.load = std::stoi(v);
        } else if (a == "--pause-after") {
            o.pause_after = positive(a, v);
        } else if (a == "--light-load") {
            o.light_load = std::stoi(v);
        } else if (a == "--long-runs") {
            o.long_runs = static_cast<int>(positive(a, v));
        } else if (a == "--lengths") {
            o.lengths.clear();
            for (const auto& s : split(v)) {
                o.lengths.push_back(positive(a, s));
            }
            o.best_lengths = o.lengths;
        } else if (a == "--modes") {
            o.modes = split(v);
            for (const auto& m : o.modes) {
                if (m != "fast" && m != "best") {
                    usage("--modes takes fast and best");
                }
            }
        } else if (a == "--threads") {
            o.threads = static_cast<int>(positive(a, v));
        } else if (a == "--pace") {
            o.pace = positive(a, v);
        } else if (a == "--lead-out") {
            o.lead_out = positive(a, v);
        } else if (a == "--whisper-model") {
            o.whisper_model = v;
        } else if (a == "--llm-model") {
            o.llm_model = v;
        } else {
            usage("unknown option " + a);
        }
    }
    if (o.lengths.empty() || o.modes.empty() || o.runs < 1 || o.long_runs < 1) {
        usage("nothing to measure");
    }
    return o;
}

fs::path bench_cache() {
    if (const char* c = std::getenv("VOCARRA_BENCH_CACHE"); c && *c) {
        return c;
    }
    if (const char* h = std::getenv("HOME"); h && *h) {
        return fs::path(h) / ".cache" / "vocarra-bench";
    }
    return fs::temp_directory_path() / "vocarra-bench";
}

// The cleanup benchmark model, generated once (the same file bench_cleaner uses).
fs::path llm_model() {
    if (const char* m = std::getenv("VOCARRA_BENCH_LLM"); m && *m) {
        return m;
    }
    const fs::path cache = bench_cache();
    const fs::path model = cache / "qwen2.5-1.5b-bench-q4_k_m.gguf";
    if (!fs::exists(model)) {
        fs::create_directories(cache);
        std::fprintf(stderr, "generating %s (once)...\n", model.string().c_str());
        if (!run_program({VOCARRA_GEN_LLM_MODEL, "--vocab", VOCARRA_QWEN2_VOCAB, "--size", "1.5b",
                          "--out", model.string()})) {
            std::fprintf(stderr, "generating the model failed\n");
            std::exit(1);
        }
    }
    return model;
}

constexpr double BREATH_SECONDS = 0.3;
constexpr float BREATH_NOISE = 0.0005f;  // as the dictations' own room noise

// `audio` with a breath put in at its quietest 0.1 s within BREATH_SECONDS of `at`.
std::vector<float> with_breath(std::vector<float> audio, double at) {
    const auto end =
        std::min(audio.size(), static_cast<std::size_t>((at + BREATH_SECONDS) * SAMPLE_RATE));
    const std::size_t cut =
        find_quiet_cut(std::span<const float>(audio).first(end), 2 * BREATH_SECONDS, 0.1);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, BREATH_NOISE);
    std::vector<float> breath(static_cast<std::size_t>(BREATH_SECONDS * SAMPLE_RATE));
    for (float& v : breath) {
        v = noise(rng);
    }
    audio.insert(audio.begin() + static_cast<std::ptrdiff_t>(cut), breath.begin(), breath.end());
    return audio;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double cpu_now() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) {
        return {};
    }
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// One dictation through the engine.
struct PipelineRun {
    double seconds = 0;      // stop tap to paste
    double cpu_seconds = 0;  // processor time of the process over the same span
    double cleanup_seconds = 0;
    CompletionStats llm;           // best mode
    double done_in = 0;            // what the engine reports as "Done in"
    int chunks = 0;                // chunks cut while recording
    int backlog = 0;               // of those, not yet transcribed at the stop
    double worker_after_stop = 0;  // how long the chunk worker still ran after the stop
    double tail_seconds = 0;       // audio left for the finishing run
    double tail_work = 0;          // seconds the finishing run spent transcribing it
    int pieces = 0;                // best mode: pieces cleaned while recording, the tail's too
    int piece_backlog = 0;         // of the chunks' pieces, not yet cleaned at the stop
    double piece_after_stop = 0;   // how long the chunks' pieces still took after the stop
    std::vector<std::pair<double, double>> piece_spans;  // each piece's cleaning, from the stop
    std::vector<std::pair<double, double>> chunk_spans;  // each transcription, from the stop
    int quick_pieces = 0;  // pieces the engine gave the quick cleanup on a busy machine
    std::string heard;
};

// The pieces the engine's log says it gave the quick cleanup after a stop, in the lines
// written since `offset` (which moves to the end).
int quick_pieces_logged(const fs::path& log, std::uintmax_t& offset) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    constexpr std::string_view LINE = "Cleanup too slow on a busy machine: quick cleanup for ";
    int pieces = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto at = line.find(LINE); at != std::string::npos) {
            pieces += std::atoi(line.c_str() + at + LINE.size());
        }
    }
    std::error_code ec;
    offset = fs::file_size(log, ec);
    return pieces;
}

class Bench {
  public:
    // `passage_samples`: the length of the passage the dictations repeat.
    Bench(const Options& o, const fs::path& scratch, std::size_t passage_samples)
        : o_(o), scratch_(scratch), words_(std::make_shared<SpokenWords>(passage_samples)) {
        const fs::path models = scratch / "models";
        fs::create_directories(models);
        // The loader finds the model by the settings name in its models folder. The
        // generated model stands in for one without a pinned size (base.en has one).
        fs::create_symlink(fs::absolute(o.whisper_model), models / "ggml-tiny.en-q8_0.bin");

        const bool best = std::find(o.modes.begin(), o.modes.end(), "best") != o.modes.end();
        std::optional<fs::path> llm;
        if (best) {
            llm = o.llm_model.empty() ? llm_model() : o.llm_model;
        }

        Json record = DEFAULT_SETTINGS();
        record["cleanup_mode"] = "fast";
        record["sounds"] = false;
        record["disclaimer_accepted"] = true;
        record["whisper_model"] = "tiny.en";
        settings_.replace(record);

        WhisperOptions wo;
        wo.threads = o.threads;
        wo.min_tokens_per_second = o.speech_tokens;
        EngineParts parts;
        parts.audio_in = mic_.input();
        parts.recogniser_loader = std::make_unique<TimedLoader>(
            std::make_unique<WhisperRecogniserLoader>(models, wo), calls_, words_);
        if (llm) {
            // The cleaner takes half the processors, at least 2: ask for 2 x threads.
            const unsigned processors = static_cast<unsigned>(2 * o.threads);
            parts.make_cleaner = [this, llm, models, processors](CleanerStatusCallback cb) {
                LocalCleanerOptions co;
                co.model_file = *llm;
                co.processors = processors;
                co.loader = [this](const fs::path& file,
                                   int threads) -> std::shared_ptr<ChatModel> {
                    chat_ = std::make_shared<FixedLengthChat>(LlamaChat::load(file, threads),
                                                              o_.answers);
                    return chat_;
                };
                auto inner = std::make_unique<LocalCleaner>(std::move(cb), models, fs::path(),
                                                            std::move(co));
                local_ = inner.get();
                auto timed = std::make_unique<TimedCleaner>(std::move(inner));
                cleaner_ = timed.get();
                return timed;
            };
        }
        if (o.never_busy) {
            parts.machine_busy = [] { return false; };
        }
        parts.typist = std::make_unique<StampTypist>(pastes_);
        engine_ = std::make_unique<Engine>(settings_, ui_, std::move(parts));

        std::fprintf(stderr, "loading the speech models...\n");
        engine_->load_models();
        if (!engine_->model_loaded()) {
            throw std::runtime_error("the speech model did not load: " + last_state());
        }
        naive_ = std::make_unique<NaivePipeline>(o.whisper_model, o.threads, o.speech_tokens, llm,
                                                 cleaner_thread_count(2u * o.threads), o.answers);
        if (local_) {
            std::fprintf(stderr, "loading the cleanup model...\n");
            local_->load_in_background();
            local_->wait_for_load();
            if (!local_->ready()) {
                throw std::runtime_error("the cleanup model did not load");
            }
            llm_path_ = *llm;
        }
        drain();
    }

    ~Bench() {
        engine_.reset();  // before the parts it refers to
    }

    const fs::path& llm_path() const { return llm_path_; }
    // What a real paste costs after the engine hands over the text; added to every run.
    void set_paste_cost(double seconds) { paste_cost_ = seconds; }
    int llm_threads() const { return local_ ? local_->thread_count() : 0; }

    void set_mode(const std::string& mode) { settings_.set("cleanup_mode", mode); }

    // One dictation of `audio` through the engine, played at `pace` but for its last
    // `lead_out` seconds.
    PipelineRun dictate(const std::vector<float>& audio, double pace) {
        const double lead = std::min(o_.lead_out, static_cast<double>(audio.size()) / SAMPLE_RATE);
        MicScript script;
        script.samples = audio;
        script.pace = pace;
        script.fast_samples = audio.size() - static_cast<std::size_t>(lead * SAMPLE_RATE);
        mic_.set_script(std::move(script));
        calls_->take();
        pastes_->take();
        words_->restart();
        drain();
        if (cleaner_) {
            cleaner_->take_seconds();
            cleaner_->take_pieces();
        }

        _tap();
        if (!engine_->recording()) {
            throw std::runtime_error("the recording did not start: " + last_state());
        }
        if (!mic_.wait_until_played(std::chrono::minutes(10))) {
            throw std::runtime_error("the scripted microphone did not play its script");
        }
        const Clock::time_point stop = _tap();
        const double cpu0 = cpu_now();
        engine_->wait_idle();
        const double cpu1 = cpu_now();

        const std::optional<Paste> paste = pastes_->take();
        if (!paste) {
            throw std::runtime_error("nothing was pasted: " + last_state());
        }
        PipelineRun r;
        r.seconds = seconds_between(stop, paste->at) + paste_cost_;
        r.cpu_seconds = cpu1 - cpu0;
        r.cleanup_seconds = cleaner_ ? cleaner_->take_seconds() : 0.0;
        if (chat_ && r.cleanup_seconds > 0) {
            r.llm = chat_->last_stats();
        }
        if (const auto rec = last_record()) {
            r.done_in = rec->seconds.value_or(0.0);
        }

        std::vector<TranscribeCall> calls = calls_->take();
        std::sort(calls.begin(), calls.end(),
                  [](const auto& a, const auto& b) { return a.start < b.start; });
        std::size_t chunk_samples = 0;
        for (const auto& c : calls) {
            r.chunk_spans.emplace_back(seconds_between(stop, c.start),
                                       seconds_between(stop, c.end));
            if (c.thread == paste->thread) {  // the finishing run's own transcription
                r.tail_seconds = static_cast<double>(c.samples) / SAMPLE_RATE;
                r.tail_work = seconds_between(c.start, c.end);
            } else {
                ++r.chunks;
                chunk_samples += c.samples;
                if (c.end > stop) {
                    ++r.backlog;
                    r.worker_after_stop =
                        std::max(r.worker_after_stop, seconds_between(stop, c.end));
                }
            }
            if (!c.text.empty()) {
                r.heard += (r.heard.empty() ? "" : " ") + c.text;
            }
        }
        if (r.tail_seconds == 0) {
            // A tail under 0.5 s is not transcribed.
            r.tail_seconds = static_cast<double>(audio.size() - chunk_samples) / SAMPLE_RATE;
        }
        r.heard = trim(r.heard);
        r.quick_pieces = quick_pieces_logged(scratch_ / "vocarra.log", log_offset_);
        if (cleaner_) {
            // The tail's piece is cleaned after the stop by design; the chunks' ones still
            // being cleaned (or waiting) then are the cleaner's backlog.
            const auto pieces = cleaner_->take_pieces();
            r.pieces = static_cast<int>(pieces.size());
            const bool tail_piece = r.tail_work > 0 && !pieces.empty();
            for (const auto& p : pieces) {
                r.piece_spans.emplace_back(seconds_between(stop, p.start),
                                           seconds_between(stop, p.end));
            }
            for (std::size_t i = 0; i + (tail_piece ? 1 : 0) < pieces.size(); ++i) {
                if (pieces[i].end > stop) {
                    ++r.piece_backlog;
                    r.piece_after_stop =
                        std::max(r.piece_after_stop, seconds_between(stop, pieces[i].end));
                }
            }
        }
        return r;
    }

    NaivePipeline::Result naive(const std::vector<float>& audio, const std::string& mode,
                                const std::string& cleanup_input) {
        return naive_->run(audio, mode, settings_, cleanup_input);
    }

  private:
    // A tap, kept far enough from the last one for the engine to take it (it ignores taps
    // closer than 0.8 s); the moment of the tap.
    Clock::time_point _tap() {
        const double since = seconds_between(last_tap_, Clock::now());
        if (since < DEBOUNCE_GAP) {
            std::this_thread::sleep_for(std::chrono::duration<double>(DEBOUNCE_GAP - since));
        }
        last_tap_ = Clock::now();
        engine_->toggle();
        return last_tap_;
    }

    void drain() {
        while (auto m = ui_.try_take()) {
            messages_.push_back(std::move(*m));
        }
    }

    std::string last_state() {
        drain();
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (auto* s = std::get_if<StateMessage>(&*it)) {
                return s->text;
            }
        }
        return "(no state text)";
    }

    std::optional<HistoryEntry> last_record() {
        drain();
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (auto* h = std::get_if<HistoryMessage>(&*it)) {
                return h->record;
            }
        }
        return std::nullopt;
    }

    const Options& o_;
    fs::path scratch_;
    std::uintmax_t log_offset_ = 0;  // of the engine's log, read up to here
    fs::path llm_path_;
    Settings settings_;
    UiQueue ui_;
    std::vector<UiMessage> messages_;
    ScriptedMic mic_;
    std::shared_ptr<CallLog> calls_ = std::make_shared<CallLog>();
    std::shared_ptr<SpokenWords> words_;
    std::shared_ptr<StampTypist::Box> pastes_ = std::make_shared<StampTypist::Box>();
    LocalCleaner* local_ = nullptr;
    TimedCleaner* cleaner_ = nullptr;
    std::shared_ptr<FixedLengthChat> chat_;  // set by the cleaner's load
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<NaivePipeline> naive_;
    Clock::time_point last_tap_{};
    double paste_cost_ = 0;
};

// A clipboard in memory: the real one (Qt) needs the program's event loop.
class MemoryClipboard final : public Clipboard {
  public:
    std::optional<std::string> read() override { return text_; }
    void write(const std::string& text) override { text_ = text; }

  private:
    std::string text_;
};

// A key sender that sends nothing, when there is no display.
class NoKeys final : public KeySender {
  public:
    void send(const std::string&) override {}
};

// The median cost of the program's paste after the engine hands over the text: the
// clipboard typist with its real settle delay and, on a display, the real ctrl+v through
// XTest; the clipboard itself is one in memory. What was measured, in words.
std::pair<double, std::string> paste_cost() {
    std::shared_ptr<KeySender> keys;
    std::string how = "settle 50 ms + ctrl+v through XTest";
    try {
        std::shared_ptr<KeyboardHook> hook = make_keyboard_hook();
        hook->send("shift");  // throws without a display
        keys = hook;
    } catch (const std::exception& e) {
        keys = std::make_shared<NoKeys>();
        how = "settle 50 ms, no display for the key send (" + std::string(e.what()) + ")";
    }
    TypingDelays delays;
    delays.restore = std::chrono::milliseconds(0);
    ClipboardTypist typist(std::make_shared<MemoryClipboard>(), keys, delays);
    std::vector<double> costs;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        typist.type_into_active_app("a dictated text of a few words.");
        costs.push_back(seconds_between(t0, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {median(costs), how + "; the real clipboard's write is not included"};
}

struct Case {
    std::string mode;
    double length = 0;
    double pace = 1;
    std::vector<PipelineRun> runs;
    std::vector<NaivePipeline::Result> naive;
    // The processors the other programs (the load's children included) kept busy of
    // those this process may use, during each dictation: what the engine's "busy
    // machine" rule saw.
    std::vector<double> others;
};

// Processors of those this process may use that other programs kept busy between two
// readings; negative when the counters cannot be read.
double others_busy(const std::optional<CpuTimes>& before, const std::optional<CpuTimes>& after) {
    if (!before || !after) {
        return -1;
    }
    const unsigned n = usable_processors();
    return static_cast<double>(n) - free_processors(*before, *after, n);
}

template <class Run, class Field>
std::vector<double> column(const std::vector<Run>& runs, Field f) {
    std::vector<double> v;
    for (const auto& r : runs) {
        v.push_back(static_cast<double>(f(r)));
    }
    return v;
}

std::string spread(const std::vector<double>& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%6.2f [%.2f-%.2f]", median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return buf;
}

void print_case(const Case& c, AnswerShape answers) {
    const auto pipe = column(c.runs, [](const PipelineRun& r) { return r.seconds; });
    const auto nai = column(c.naive, [](const NaivePipeline::Result& r) { return r.seconds; });
    const auto pcpu = column(c.runs, [](const PipelineRun& r) { return r.cpu_seconds; });
    const auto ncpu = column(c.naive, [](const NaivePipeline::Result& r) { return r.cpu_seconds; });
    const double ratio = median(nai) / median(pipe);
    std::fprintf(report,
                 "%-4s %5.0f s  %4.1fx  %-22s %-22s %6.1fx  %6.1fx  %4.1f / %4.1f  %4.1f  %s\n",
                 c.mode.c_str(), c.length, c.pace, spread(pipe).c_str(), spread(nai).c_str(), ratio,
                 median(ncpu) / median(pcpu),
                 median(column(c.runs, [](const PipelineRun& r) { return r.backlog; })),
                 median(column(c.runs, [](const PipelineRun& r) { return r.chunks; })),
                 median(column(c.runs, [](const PipelineRun& r) { return r.worker_after_stop; })),
                 answers_label(answers, c.mode == "best").c_str());
}

void print_details(const Case& c, double paste_cost) {
    const auto tails = column(c.runs, [](const PipelineRun& r) { return r.tail_seconds; });
    const auto done = column(c.runs, [](const PipelineRun& r) { return r.done_in; });
    const auto work = column(c.runs, [](const PipelineRun& r) { return r.tail_work; });
    std::fprintf(report,
                 "  %s %.0f s: tail %.1f s transcribed in %.2f s, engine's \"Done in\" %.1f s, "
                 "%zu words heard (naive: %zu)",
                 c.mode.c_str(), c.length, median(tails), median(work), median(done),
                 count_words(c.runs.back().heard), count_words(c.naive.back().heard));
    if (!c.others.empty() && *std::min_element(c.others.begin(), c.others.end()) >= 0) {
        std::fprintf(report, "; other programs kept %.2f [%.2f-%.2f] of its %u processors busy",
                     median(c.others), *std::min_element(c.others.begin(), c.others.end()),
                     *std::max_element(c.others.begin(), c.others.end()), usable_processors());
    }
    if (c.mode == "best") {
        const auto pc = column(c.runs, [](const PipelineRun& r) { return r.cleanup_seconds; });
        const auto nc =
            column(c.naive, [](const NaivePipeline::Result& r) { return r.cleanup_seconds; });
        const auto pf = column(c.runs, [](const PipelineRun& r) { return r.llm.first_token_ms; });
        const auto nf =
            column(c.naive, [](const NaivePipeline::Result& r) { return r.llm.first_token_ms; });
        const CompletionStats& ps = c.runs.back().llm;
        const CompletionStats& ns = c.naive.back().llm;
        const auto per_pass = [](const CompletionStats& s) {
            return s.passes > 0 ? static_cast<double>(s.generated_tokens) / s.passes : 0.0;
        };
        std::fprintf(
            report,
            "\n    pieces cleaned %.0f (the tail's included), still being cleaned at "
            "the stop %.0f (done %.2f s after it), given the quick cleanup on a busy machine "
            "%.0f; tokens per pass %.2f vs %.2f "
            "(generated weights: lookup acceptance says nothing of a real model)",
            median(column(c.runs, [](const PipelineRun& r) { return r.pieces; })),
            median(column(c.runs, [](const PipelineRun& r) { return r.piece_backlog; })),
            median(column(c.runs, [](const PipelineRun& r) { return r.piece_after_stop; })),
            median(column(c.runs, [](const PipelineRun& r) { return r.quick_pieces; })),
            per_pass(ps), per_pass(ns));
        std::fprintf(report,
                     "\n    the last run's pieces, cleaned from..to, seconds from the stop:");
        for (const auto& [from, to] : c.runs.back().piece_spans) {
            std::fprintf(report, " %.1f..%.1f", from, to);
        }
        std::fprintf(report,
                     "\n    the last run's transcriptions, from..to, seconds from the stop:");
        for (const auto& [from, to] : c.runs.back().chunk_spans) {
            std::fprintf(report, " %.1f..%.1f", from, to);
        }
        // The last piece's cleaning, after the stop: what the stop-to-paste time is made of.
        const auto last_start = column(c.runs, [](const PipelineRun& r) {
            return r.piece_spans.empty() ? 0.0 : r.piece_spans.back().first;
        });
        const auto prompt_new = column(
            c.runs, [](const PipelineRun& r) { return r.llm.prompt_tokens - r.llm.reused_tokens; });
        const auto answer_s = column(c.runs, [](const PipelineRun& r) {
            return (r.llm.total_ms - r.llm.first_token_ms) / 1e3;
        });
        std::fprintf(
            report,
            "\n    after the stop (medians): tail transcribed in %.2f s; the last piece's "
            "cleaning started at %.2f s; its prompt %.0f new tokens to the first answer token "
            "in %.2f s; its answer %.0f tokens in %.2f s; paste %.2f s",
            median(work), median(last_start), median(prompt_new), median(pf) / 1e3,
            median(column(c.runs, [](const PipelineRun& r) { return r.llm.generated_tokens; })),
            median(answer_s), paste_cost);
        std::fprintf(report,
                     "\n    cleanup %.2f s vs %.2f s from an empty context (%.0f%%); first token "
                     "%.2f s vs %.2f s (%.0f%%); prompt %d tokens (%d kept) vs %d; answer %d vs "
                     "%d tokens",
                     median(pc), median(nc), 100 * median(pc) / median(nc), median(pf) / 1e3,
                     median(nf) / 1e3, 100 * median(pf) / median(nf), ps.prompt_tokens,
                     ps.reused_tokens, ns.prompt_tokens, ps.generated_tokens, ns.generated_tokens);
    }
    std::fprintf(report, "\n");
}

// The stop-to-paste targets: a median at most `seconds` and, where `ratio` is set, at
// least that many times faster than the naive pipeline.
struct Target {
    const char* mode;
    double length;
    bool loaded;  // with busy-loop processes beside the run
    double seconds;
    double ratio;
};

constexpr Target TARGETS[] = {
    {"fast", 30, false, 0.7, 4}, {"best", 30, false, 1.5, 10}, {"best", 120, false, 2.0, 0},
    {"fast", 30, true, 1.5, 0},  {"best", 30, true, 4.0, 0},
};

void print_targets(const std::vector<Case>& cases, bool loaded, AnswerShape answers) {
    for (const auto& c : cases) {
        for (const Target& t : TARGETS) {
            if (c.mode != t.mode || c.length != t.length || loaded != t.loaded) {
                continue;
            }
            const double m = median(column(c.runs, [](const PipelineRun& r) { return r.seconds; }));
            const double ratio =
                median(column(c.naive, [](const NaivePipeline::Result& r) { return r.seconds; })) /
                m;
            const bool ok = m <= t.seconds && (t.ratio == 0 || ratio >= t.ratio);
            std::fprintf(report, "target (%s, %.0f s%s; answers: %s): median <= %.1f s", t.mode,
                         t.length, t.loaded ? ", busy machine" : "",
                         answers_label(answers, c.mode == "best").c_str(), t.seconds);
            if (t.ratio > 0) {
                std::fprintf(report, " and >= %.0fx faster than naive", t.ratio);
            }
            std::fprintf(report, ": %.2f s, %.1fx -> %s\n", m, ratio,
                         target_verdict(answers, ok).c_str());
        }
    }
}

// The figures keep standard output; the engine's log lines (which write there too) go to
// a file, or to standard error with --verbose.
void separate_log_lines(bool verbose, const fs::path& log_sink) {
    std::fflush(stdout);
    const int keep = ::dup(STDOUT_FILENO);
    if (keep < 0 || !(report = ::fdopen(keep, "w"))) {
        report = stderr;
        return;
    }
    std::setvbuf(report, nullptr, _IOLBF, 0);
    const int target = verbose ? ::dup(STDERR_FILENO)
                               : ::open(log_sink.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (target >= 0) {
        ::dup2(target, STDOUT_FILENO);
        ::close(target);
    }
}

// The machine is shared: how busy it was.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) {
        return "unknown";
    }
    return one + " " + five + " " + fifteen;
}

fs::path make_scratch() {
    std::string tmpl = (fs::temp_directory_path() / "vocarra-pipeline-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    fs::path scratch;
    int status = 0;
    try {
        scratch = make_scratch();
        separate_log_lines(o.verbose, scratch / "log-lines.txt");
        set_log_file(scratch / "vocarra.log");
        // The loader also looks for the voice-activity model, which is not here: keep that
        // look-up on this machine (it fails at once and the model runs without it, as both
        // pipelines do).
        ::setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
        // Generated models under the real names, loaded after the real checker's verdict.
        ::setenv("VOCARRA_TEST_UNPINNED", "1", 1);
        ::setenv("VOCARRA_MODEL_CHECK", VOCARRA_MODEL_CHECK_PROGRAM, 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        ::setenv("no_proxy", "127.0.0.1", 1);

        std::optional<BusyLoad> load;
        if (o.load > 0) {
            load.emplace(o.load);
        }
        std::optional<BusyLoad> light_load;
        if (o.light_load > 0) {
            light_load.emplace(o.light_load, LIGHT_LOAD_SHARE);
        }
        std::fprintf(stderr, "synthesising speech...\n");
        const std::vector<float> passage = synthesise_passage(scratch);
        Bench bench(o, scratch, passage.size());
        const auto [paste_seconds, paste_how] = paste_cost();
        bench.set_paste_cost(paste_seconds);

        std::fprintf(report,
                     "stop-to-paste latency: real engine, whisper.cpp base.en dimensions q8_0 "
                     "(generated), %d threads, no voice-activity model\n",
                     o.threads);
        if (!bench.llm_path().empty()) {
            std::fprintf(report, "best mode: %s, %d threads; %s\n",
                         bench.llm_path().string().c_str(), bench.llm_threads(),
                         answers_text(o.answers));
        }
        std::fprintf(report,
                     "speech: espeak-ng passage of %.1f s, repeated; the engine's transcripts are "
                     "the passage's words in each transcribed span (the generated speech model "
                     "hears none); blocks of %zu samples; "
                     "the last %.0f s before the stop always in real time\n",
                     static_cast<double>(passage.size()) / SAMPLE_RATE, ScriptedMic::BLOCK,
                     o.lead_out);
        std::fprintf(report,
                     "naive: whole recording after the stop, full 30 s encoder window, cleanup "
                     "from an empty context, same text passes; seconds, median of %d runs (%d over "
                     "%.0f s)\n",
                     o.runs, o.long_runs, LONG_SECONDS);
        if (o.speech_tokens > 0) {
            std::fprintf(report,
                         "decoded tokens: at least %.1f per second of audio in every window on "
                         "both sides, as real speech gives (the generated model would end "
                         "after about 24 whatever it hears); no retries at higher "
                         "temperatures\n",
                         o.speech_tokens);
        } else {
            std::fprintf(report,
                         "decoded tokens: as the generated model likes (about 24 a call "
                         "whatever the audio; real speech gives about 100 on a 30 s window), "
                         "so the naive figures leave out most of their decoding\n");
        }
        std::fprintf(report,
                     "paste: %.0f ms added to every pipeline figure (%s)\n"
                     "busy-loop processes beside the run: %d; using a third of a processor: %d\n"
                     "busy-machine downgrade: %s\n"
                     "pause put in: %s\n",
                     paste_seconds * 1e3, paste_how.c_str(), o.load, o.light_load,
                     o.never_busy ? "off (--never-busy: the machine is read as never busy)"
                                  : "as in the program",
                     o.pause_after > 0 ? ("0.3 s near " + one_decimal(o.pause_after) +
                                          " s into every dictation (--pause-after)")
                                             .c_str()
                                       : "none");
        std::fprintf(report, "load average at the start: %s\n\n", load_average().c_str());
        std::vector<Case> cases;
        for (const auto& mode : o.modes) {
            bench.set_mode(mode);
            // One untimed dictation per mode: first-use costs are not what is measured.
            {
                const auto audio = dictation_audio(passage, 3);
                const auto r = bench.dictate(audio, 1.0);
                bench.naive(audio, mode, r.heard);
            }
            for (double length : mode == "best" ? o.best_lengths : o.lengths) {
                Case c;
                c.mode = mode;
                c.length = length;
                // Best mode lets the speech model go first, so faster speech starves its
                // cleanup of a backlog real speech never gives: it gets real time.
                c.pace = o.pace
                             ? *o.pace
                             : (length > LONG_SECONDS && mode == "fast" ? DEFAULT_LONG_PACE : 1.0);
                const auto audio =
                    o.pause_after > 0 ? with_breath(dictation_audio(passage, length), o.pause_after)
                                      : dictation_audio(passage, length);
                const int runs = length > LONG_SECONDS ? o.long_runs : o.runs;
                for (int i = 0; i < runs; ++i) {
                    std::fprintf(stderr, "%s %.0f s, run %d of %d...\n", mode.c_str(), length,
                                 i + 1, runs);
                    const std::optional<CpuTimes> before = read_cpu_times();
                    c.runs.push_back(bench.dictate(audio, c.pace));
                    c.others.push_back(others_busy(before, read_cpu_times()));
                    c.naive.push_back(bench.naive(audio, mode, c.runs.back().heard));
                }
                cases.push_back(std::move(c));
            }
        }

        std::fprintf(report, "%-4s %7s  %5s  %-22s %-22s %7s  %7s  %-11s  %4s  %s\n", "mode",
                     "length", "pace", "pipeline med [min-max]", "naive med [min-max]", "naive/p",
                     "CPU n/p", "backlog/cut", "busy", "answers");
        for (const auto& c : cases) {
            print_case(c, o.answers);
        }
        std::fprintf(report,
                     "(backlog/cut: chunks still untranscribed at the stop / chunks cut; busy: "
                     "seconds the chunk worker still ran after the stop; answers: the model's "
                     "answers in best mode)\n");
        if (o.answers == AnswerShape::drafted_copy) {
            std::fprintf(report,
                         "UPPER BOUND: drafted copies are accepted whole by prompt lookup; a "
                         "real model that changes words is slower, so no target is judged\n");
        }
        for (const auto& c : cases) {
            print_details(c, paste_seconds);
        }
        std::fprintf(report, "load average at the end: %s\n\n", load_average().c_str());
        print_targets(cases, o.load > 0, o.answers);
    } catch (const std::exception& e) {
        std::fprintf(report, "pipeline_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    if (!scratch.empty()) {
        fs::remove_all(scratch, ec);
    }
    std::fflush(report);
    return status;
}
