// The words while speaking: the delay from a chunk's end in the audio to its words painted
// in the recording indicator, against that chunk's own transcription in the same run.
//
// The program's window (App, with its message pump and indicator) over the real Engine
// with the whisper.cpp recogniser (a generated model with base.en dimensions at q8_0). A
// scripted microphone plays espeak-ng speech in real time in 512-sample blocks from its
// own thread. The generated model hears made-up words, so each chunk's text is the
// passage's words spoken in it (bench/pipeline/speech.h): the line shows English as dense
// as speech gives. The painting is seen by a filter on the words' label.
//
// For each chunk, from the moment its last sample was spoken:
//   cut      until the chunk worker started on it (the buffer fills to 8 s before a cut is
//            made at its quietest spot, up to 2 s back);
//   speech   its transcription (the baseline);
//   shown    from the transcription's end to the words painted: the quick cleanup of the
//            whole text so far, the message, the window's 100 ms pump, the paint.
// Then the cost of the words' parts on a long dictation's text, against the same baseline.
//
//   live_words_bench [--seconds S] [--runs N] [--threads N] [--whisper-model PATH]
//
// Defaults: 60 s of speech, 2 runs, 2 threads. Log lines go to a file in the scratch folder;
// the figures to standard output. Without DISPLAY Qt's offscreen platform paints.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/pipeline/probes.h"
#include "bench/pipeline/speech.h"
#include "core/constants.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "engine/engine.h"
#include "engine/live_words.h"
#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/scripted_mic.h"
#include "ui/app.h"
#include "ui/engine_link.h"
#include "ui/indicator.h"
#include "ui/theme.h"

namespace fs = std::filesystem;
using namespace vocarra;
using namespace vocarra::bench;
using vocarra::test::MicScript;
using vocarra::test::ScriptedMic;

namespace {

using Steady = std::chrono::steady_clock;

struct Options {
    double seconds = 60;
    int runs = 2;
    int threads = 2;
    fs::path whisper_model = VOCARRA_LIVE_WORDS_WHISPER_MODEL;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "%s\nusage: live_words_bench [--seconds S] [--runs N] [--threads N] "
                 "[--whisper-model PATH]\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            usage("missing value for " + a);
        }
        const std::string v = argv[++i];
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        const bool number = end != v.c_str() && *end == '\0' && d > 0;
        if (a == "--whisper-model") {
            o.whisper_model = v;
        } else if (!number) {
            usage(a + " needs a positive number, not \"" + v + "\"");
        } else if (a == "--seconds") {
            o.seconds = d;
        } else if (a == "--runs") {
            o.runs = static_cast<int>(d);
        } else if (a == "--threads") {
            o.threads = static_cast<int>(d);
        } else {
            usage("unknown option " + a);
        }
    }
    if (o.seconds < 20 || o.runs < 1) {
        usage("at least 20 s (two chunks) and one run");
    }
    return o;
}

double seconds_between(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double max_of(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The last word of a text, lower-case letters and digits only.
std::string last_word(const std::string& text) {
    std::string word;
    std::string last;
    for (const char c : text + " ") {
        const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '\'') {
            word += l;
        } else if (!word.empty()) {
            last = word;
            word.clear();
        }
    }
    return last;
}

// Notes each new text the label paints, with the moment.
class PaintWatch final : public QObject {
  public:
    struct Painted {
        Steady::time_point at;
        std::string text;
    };

    explicit PaintWatch(QLabel* label) : label_(label) { label->installEventFilter(this); }
    std::vector<Painted> take() { return std::exchange(painted_, {}); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint) {
            const std::string text = label_->text().toStdString();
            if (!text.empty() && (painted_.empty() || painted_.back().text != text)) {
                painted_.push_back({Steady::now(), text});
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLabel* label_;
    std::vector<Painted> painted_;
};

// Runs the window's event loop for `seconds`, or until `done` (checked every 20 ms).
void run_loop(
    double seconds, const std::function<bool()>& done = [] { return false; }) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(20);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

bool log_holds(const std::string& text) {
    std::ifstream in(paths().LOG_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct ChunkFigures {
    std::vector<double> cut, speech, shown, total;
    int unmatched = 0;  // a painted line that did not end with its chunk's last word
    int missing = 0;    // a chunk whose words were never painted while recording
};

// Signals once the speech model's load has ended.
class SignalLoader final : public RecogniserLoader {
  public:
    SignalLoader(std::unique_ptr<RecogniserLoader> inner, std::shared_ptr<std::atomic<bool>> done)
        : inner_(std::move(inner)), done_(std::move(done)) {}
    std::shared_ptr<Recogniser> load(const std::string& name,
                                     const DownloadProgress& progress) override {
        try {
            std::shared_ptr<Recogniser> r = inner_->load(name, progress);
            done_->store(true);
            return r;
        } catch (...) {
            done_->store(true);
            throw;
        }
    }

  private:
    std::unique_ptr<RecogniserLoader> inner_;
    std::shared_ptr<std::atomic<bool>> done_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!std::getenv("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::error_code ec;
    const fs::path scratch =
        fs::temp_directory_path() / ("vocarra-live-words-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // The program's data folder, before anything asks for its paths.
    qputenv("APPDATA", scratch.string().c_str());
    // The generated model stands in under a real name: its pins are left out, and the
    // model hub is one that refuses at once.
    qputenv("VOCARRA_TEST_UNPINNED", "1");
    qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    // Loaded after the real checker's verdict, as the program does.
    qputenv("VOCARRA_MODEL_CHECK", VOCARRA_MODEL_CHECK_PROGRAM);
    start_up_paths();  // the log goes to its file there
    const fs::path models = paths().MODELS_DIR;
    fs::create_directories(models);
    // The loader finds the model by the settings name.
    fs::create_symlink(fs::absolute(o.whisper_model), models / "ggml-tiny.en-q8_0.bin");
    Json record = DEFAULT_SETTINGS();
    record["cleanup_mode"] = "fast";
    record["sounds"] = false;
    record["disclaimer_accepted"] = true;
    record["whisper_model"] = "tiny.en";
    save_json(paths().SETTINGS_FILE, record);

    std::fprintf(stderr, "synthesising the speech...\n");
    const std::vector<float> passage = synthesise_passage(scratch);
    const std::vector<float> audio = dictation_audio(passage, o.seconds);
    auto words = std::make_shared<SpokenWords>(passage.size());
    auto calls = std::make_shared<CallLog>();
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    auto pastes = std::make_shared<StampTypist::Box>();
    ScriptedMic mic;
    EngineControl* engine = nullptr;

    QApplication qapp(argc, argv);
    apply_dark_theme();
    AppOptions options;
    options.list_mics = [] { return MicDevices{}; };
    options.engine_factory = [&](Settings& settings, UiQueue& queue) {
        WhisperOptions wo;
        wo.threads = o.threads;
        wo.min_tokens_per_second = 3.3;  // the decoding work of real English speech
        EngineParts parts;
        parts.audio_in = mic.input();
        parts.recogniser_loader = std::make_unique<SignalLoader>(
            std::make_unique<TimedLoader>(std::make_unique<WhisperRecogniserLoader>(models, wo),
                                          calls, words),
            loaded);
        parts.typist = std::make_unique<StampTypist>(pastes);
        std::unique_ptr<EngineControl> e = make_engine(settings, queue, std::move(parts));
        engine = e.get();
        return e;
    };
    App app(std::move(options));
    std::fprintf(stderr, "loading the speech model...\n");
    run_loop(300, [&] { return loaded->load(); });
    run_loop(0.5);  // the load's state text
    if (!log_holds("Whisper loaded: ")) {
        std::fprintf(stderr, "the speech model did not load:\n");
        std::ifstream in(paths().LOG_FILE);
        std::string l;
        while (std::getline(in, l)) {
            std::fprintf(stderr, "  %s\n", l.c_str());
        }
        fs::remove_all(scratch, ec);
        return 1;
    }
    run_loop(1.0);  // the start-up's last steps

    RecordingIndicator* pill = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = dynamic_cast<RecordingIndicator*>(w)) {
            pill = p;
        }
    }
    auto* line = pill ? pill->findChild<QLabel*>(QStringLiteral("indicator_words")) : nullptr;
    if (line == nullptr) {
        std::fprintf(stderr, "no recording indicator with a words line\n");
        return 1;
    }
    PaintWatch watch(line);

    ChunkFigures f;
    int chunks = 0;
    for (int run = 0; run < o.runs; ++run) {
        std::fprintf(stderr, "dictation %d of %d (%.0f s)...\n", run + 1, o.runs, o.seconds);
        MicScript script;
        script.samples = audio;
        script.pace = 1.0;
        mic.set_script(std::move(script));
        calls->take();
        words->restart();
        watch.take();
        engine->toggle();
        std::atomic<bool> played{false};
        std::optional<ScriptedMic::TimePoint> played_at;
        std::thread waiter([&] {
            played_at =
                mic.wait_until_played(std::chrono::seconds(static_cast<int>(o.seconds) + 60));
            played = true;
        });
        run_loop(o.seconds + 60, [&] { return played.load(); });
        waiter.join();
        // The words of the last chunks cut before the stop, transcribed by now.
        run_loop(3.0);
        const std::vector<PaintWatch::Painted> painted = watch.take();
        std::vector<TranscribeCall> during = calls->take();
        engine->toggle();  // stop
        run_loop(120, [&] { return pastes->take().has_value(); });
        run_loop(1.0);
        if (!played_at) {
            std::fprintf(stderr, "the scripted microphone did not play its script\n");
            return 1;
        }
        std::sort(during.begin(), during.end(),
                  [](const auto& a, const auto& b) { return a.start < b.start; });
        const Steady::time_point begin =
            *played_at - std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                             static_cast<double>(audio.size()) / SAMPLE_RATE));
        std::size_t end_sample = 0;
        std::size_t next_paint = 0;
        for (const TranscribeCall& c : during) {
            end_sample += c.samples;
            ++chunks;
            const Steady::time_point spoken =
                begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                            static_cast<double>(end_sample) / SAMPLE_RATE));
            if (c.text.empty()) {
                continue;  // a pause: nothing to show
            }
            if (next_paint >= painted.size()) {
                ++f.missing;
                continue;
            }
            const PaintWatch::Painted& p = painted[next_paint++];
            if (last_word(p.text) != last_word(c.text)) {
                ++f.unmatched;
            }
            f.cut.push_back(seconds_between(spoken, c.start));
            f.speech.push_back(seconds_between(c.start, c.end));
            f.shown.push_back(seconds_between(c.end, p.at));
            f.total.push_back(seconds_between(spoken, p.at));
        }
    }

    // The words' parts on the text of a long dictation (10 minutes of the passage's words):
    // the engine's quick cleanup of the whole text so far, and the indicator's line.
    Settings settings;
    settings.replace(record);
    Recording rec;
    {
        SpokenWords long_words(passage.size());
        for (int i = 0; i < 75; ++i) {
            rec.texts.push_back(long_words.next(Chunker::CHUNK_SAMPLES));
        }
    }
    std::size_t chars = 0;
    for (const std::string& t : rec.texts) {
        chars += t.size() + 1;
    }
    // The indicator as while listening (its own calls; no recording runs now).
    pill->follow(EngineState::Listening, QStringLiteral("Listening... tap again when done"), true);
    std::vector<double> clean_t, line_t;
    std::string shown;
    for (int i = 0; i < 20; ++i) {
        const auto a = Steady::now();
        shown = live_words(settings, rec);
        const auto b = Steady::now();
        pill->show_words(QString::fromStdString(shown));
        const auto c = Steady::now();
        clean_t.push_back(seconds_between(a, b));
        line_t.push_back(seconds_between(b, c));
    }

    const bool line_shown = pill->words().endsWith(QString::fromStdString(last_word(shown)) + ".");
    pill->follow(EngineState::Idle, QString(), false);
    const double speech = median(f.speech);
    std::printf(
        "live words: %d dictations of %.0f s, %d chunks (%zu with words); speech model: "
        "generated base.en dimensions q8_0, %d threads; %s\n",
        o.runs, o.seconds, chunks, f.speech.size(), o.threads,
        std::getenv("DISPLAY") ? "X display" : "offscreen platform");
    std::printf("  chunk spoken -> worker starts (cut wait):   median %.3f s, max %.3f s\n",
                median(f.cut), max_of(f.cut));
    std::printf("  transcription (baseline):                  median %.3f s, max %.3f s\n", speech,
                max_of(f.speech));
    std::printf(
        "  transcribed -> words painted:              median %.3f s, max %.3f s "
        "(ratio to the transcription %.3f)\n",
        median(f.shown), max_of(f.shown), median(f.shown) / speech);
    std::printf(
        "  chunk spoken -> words painted (the delay): median %.3f s, max %.3f s "
        "(ratio to the transcription %.2f)\n",
        median(f.total), max_of(f.total), median(f.total) / speech);
    std::printf(
        "  a 10-minute dictation's text (%zu chars): quick cleanup %.2f ms, the line "
        "%.2f ms (ratio to the transcription %.4f and %.4f)\n",
        chars, median(clean_t) * 1000, median(line_t) * 1000, median(clean_t) / speech,
        median(line_t) / speech);
    if (!line_shown) {
        std::printf("  PROBLEM: the long text's line does not end with its last word\n");
    }
    if (f.missing || f.unmatched) {
        std::printf("  PROBLEM: %d chunks never shown, %d shown lines not ending in their words\n",
                    f.missing, f.unmatched);
    }
    fs::remove_all(scratch, ec);
    return (f.missing || f.unmatched || f.speech.empty() || !line_shown) ? 1 : 0;
}
