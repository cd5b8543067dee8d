#pragma once

// Stand-ins for the engine's parts: a microphone fed by the test, a recorded speaker, a
// scripted recogniser and loader, a cleaner, a typist and a clock that the test steps.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/ui_message.h"
#include "engine/engine.h"
#include "tests/support/gate.h"
#include "tests/support/wait_limit.h"

namespace vocarra::test {

// A clock that moves only when told to: `t` for durations, `wall` for time stamps (a
// fixed moment unless given).
class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::shared_ptr<std::atomic<double>> t,
                         std::shared_ptr<std::atomic<std::time_t>> wall = nullptr)
        : t_(std::move(t)),
          wall_(wall ? std::move(wall) : std::make_shared<std::atomic<std::time_t>>(0)) {}
    double now() override { return t_->load(); }
    std::time_t wall() override { return wall_->load(); }

  private:
    std::shared_ptr<std::atomic<double>> t_;
    std::shared_ptr<std::atomic<std::time_t>> wall_;
};

// The microphone as the test sees it. feed() runs the stream's callback on the calling
// thread, under the same mutex as stop(), so a stop waits for a block in flight (as the
// audio library does).
struct FakeMic {
    std::mutex mutex;
    AudioBlockCallback callback;
    bool running = false;
    int opens = 0;
    int starts = 0;
    int stops = 0;
    int closes = 0;
    std::vector<std::optional<int>> devices;
    std::optional<std::string> open_error;
    std::optional<std::string> start_error;
    std::optional<std::string> stop_error;

    // Feeds `samples` in blocks of `block` samples; returns false when no stream runs.
    bool feed(const std::vector<float>& samples, std::size_t block = 1024) {
        std::lock_guard guard(mutex);
        if (!running) {
            return false;
        }
        for (std::size_t i = 0; i < samples.size(); i += block) {
            const std::size_t n = std::min(block, samples.size() - i);
            callback(samples.data() + i, n);
        }
        return true;
    }
};

class FakeInputStream final : public InputStream {
  public:
    explicit FakeInputStream(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
    void start() override {
        std::lock_guard guard(mic_->mutex);
        ++mic_->starts;
        if (mic_->start_error) {
            throw std::runtime_error(*mic_->start_error);
        }
        mic_->running = true;
    }
    void stop() override {
        std::lock_guard guard(mic_->mutex);
        ++mic_->stops;
        if (mic_->stop_error) {
            throw std::runtime_error(*mic_->stop_error);
        }
        mic_->running = false;
    }
    void close() override {
        std::lock_guard guard(mic_->mutex);
        ++mic_->closes;
        mic_->running = false;
    }

  private:
    std::shared_ptr<FakeMic> mic_;
};

class FakeAudioInput final : public AudioInput {
  public:
    explicit FakeAudioInput(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
    std::unique_ptr<InputStream> open(std::optional<int> device, int sample_rate,
                                      AudioBlockCallback callback) override {
        std::lock_guard guard(mic_->mutex);
        ++mic_->opens;
        mic_->devices.push_back(device);
        if (sample_rate != 16000) {
            throw std::runtime_error("unexpected sample rate");
        }
        if (mic_->open_error) {
            throw std::runtime_error(*mic_->open_error);
        }
        mic_->callback = std::move(callback);
        return std::make_unique<FakeInputStream>(mic_);
    }

  private:
    std::shared_ptr<FakeMic> mic_;
};

struct FakeSpeaker {
    std::mutex mutex;
    std::vector<std::vector<float>> played;
    bool fail = false;
    std::size_t count() {
        std::lock_guard guard(mutex);
        return played.size();
    }
};

class FakeAudioOutput final : public AudioOutput {
  public:
    explicit FakeAudioOutput(std::shared_ptr<FakeSpeaker> s) : s_(std::move(s)) {}
    void play(std::vector<float> samples, int) override {
        std::lock_guard guard(s_->mutex);
        if (s_->fail) {
            throw std::runtime_error("no speaker");
        }
        s_->played.push_back(std::move(samples));
    }

  private:
    std::shared_ptr<FakeSpeaker> s_;
};

// A recogniser whose answer the test decides from the audio.
struct RecogniserScript {
    std::mutex mutex;
    std::function<std::string(std::span<const float>)> answer = [](std::span<const float>) {
        return std::string();
    };
    std::vector<std::size_t> lengths;               // audio length of each call
    std::vector<std::optional<std::string>> hints;  // hint of each call
    std::size_t calls() {
        std::lock_guard guard(mutex);
        return lengths.size();
    }
};

class FakeRecogniser final : public Recogniser {
  public:
    explicit FakeRecogniser(std::shared_ptr<RecogniserScript> s,
                            std::shared_ptr<std::atomic<int>> alive = nullptr)
        : s_(std::move(s)), alive_(std::move(alive)) {
        if (alive_) {
            ++*alive_;
        }
    }
    ~FakeRecogniser() override {
        if (alive_) {
            --*alive_;
        }
    }
    std::string transcribe(std::span<const float> audio,
                           const std::optional<std::string>& hint) override {
        std::function<std::string(std::span<const float>)> answer;
        {
            std::lock_guard guard(s_->mutex);
            s_->lengths.push_back(audio.size());
            s_->hints.push_back(hint);
            answer = s_->answer;
        }
        return answer(audio);
    }

  private:
    std::shared_ptr<RecogniserScript> s_;
    std::shared_ptr<std::atomic<int>> alive_;
};

// Loads FakeRecognisers; a name listed in `errors` fails with that message; a name with
// a gate waits for it.
struct LoaderScript {
    std::mutex mutex;
    std::shared_ptr<RecogniserScript> recogniser = std::make_shared<RecogniserScript>();
    std::map<std::string, std::string> errors;
    std::map<std::string, std::shared_ptr<Gate>> gates;
    std::map<std::string, std::shared_ptr<Recogniser>> models;  // given instead when set
    std::vector<std::string> loaded;
    // Download steps (bytes done, total) reported before each load, as a fetch would.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> download;
};

class FakeLoader final : public RecogniserLoader {
  public:
    explicit FakeLoader(std::shared_ptr<LoaderScript> s) : s_(std::move(s)) {}
    std::shared_ptr<Recogniser> load(const std::string& name,
                                     const DownloadProgress& progress) override {
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> steps;
        {
            std::lock_guard guard(s_->mutex);
            steps = s_->download;
        }
        for (const auto& [done, total] : steps) {
            if (progress) {
                progress(done, total);
            }
        }
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard guard(s_->mutex);
            if (auto it = s_->gates.find(name); it != s_->gates.end()) {
                gate = it->second;
            }
        }
        if (gate) {
            gate->hold();
        }
        std::lock_guard guard(s_->mutex);
        s_->loaded.push_back(name);
        if (auto it = s_->errors.find(name); it != s_->errors.end()) {
            throw std::runtime_error(it->second);
        }
        if (auto it = s_->models.find(name); it != s_->models.end()) {
            return it->second;
        }
        return std::make_shared<FakeRecogniser>(s_->recogniser);
    }

  private:
    std::shared_ptr<LoaderScript> s_;
};

struct CleanerScript {
    std::mutex mutex;
    bool ready = false;
    bool failed = false;
    int loads = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> cleaned;
    // The language of each clean and clean_piece call, in order.
    std::vector<Language> languages;
    // Each clean_piece call: the piece and the cleaned text before it (the earlier pieces'
    // cleaned texts joined by spaces). `answer` cleans it.
    std::vector<std::pair<std::string, std::string>> pieces;
    // The earlier pieces of the last clean_piece call, as the cleaner got them.
    std::vector<CleanedPiece> last_before;
    // Each prepare_piece call: how many pieces came before the one prepared for.
    std::vector<std::size_t> prepared;
    // What the engine asked the cleaner to call between its passes.
    BetweenPasses between_passes;
    // The pieces whose cleaning was stopped (seen stopped after before_piece).
    std::vector<std::string> stopped;
    // Runs before a piece is cleaned, outside the lock (a test holds a piece there).
    std::function<void(const std::string& piece)> before_piece;
    std::function<std::string(const std::string&)> answer = [](const std::string& raw) {
        return "<" + raw + ">";
    };
    CleanerStatusCallback status;
};

class FakeCleaner final : public TextCleaner {
  public:
    explicit FakeCleaner(std::shared_ptr<CleanerScript> s) : s_(std::move(s)) {}
    void load_in_background() override {
        std::lock_guard guard(s_->mutex);
        ++s_->loads;
    }
    bool ready() const override {
        std::lock_guard guard(s_->mutex);
        return s_->ready;
    }
    bool failed() const override {
        std::lock_guard guard(s_->mutex);
        return s_->failed;
    }
    std::string clean(const std::string& raw, const std::vector<std::string>& vocab,
                      const Language& language = ENGLISH) override {
        std::lock_guard guard(s_->mutex);
        s_->cleaned.emplace_back(raw, vocab);
        s_->languages.push_back(language);
        return s_->answer(raw);
    }
    void prepare_piece(const std::vector<CleanedPiece>& before, const std::vector<std::string>&,
                       const Language& = ENGLISH) override {
        std::lock_guard guard(s_->mutex);
        s_->prepared.push_back(before.size());
    }
    void set_between_passes(BetweenPasses wait) override {
        std::lock_guard guard(s_->mutex);
        s_->between_passes = std::move(wait);
    }
    std::string clean_piece(const std::string& piece, const std::vector<CleanedPiece>& before,
                            const std::vector<std::string>&, std::stop_token stop,
                            const Language& language = ENGLISH) override {
        std::function<void(const std::string&)> hold;
        {
            std::lock_guard guard(s_->mutex);
            hold = s_->before_piece;
        }
        if (hold) {
            hold(piece);
        }
        if (stop.stop_requested()) {
            std::lock_guard guard(s_->mutex);
            s_->stopped.push_back(piece);
            return piece;  // not used: the engine gave the piece up
        }
        std::string joined;
        for (const CleanedPiece& p : before) {
            joined += (joined.empty() ? "" : " ") + p.clean;
        }
        std::lock_guard guard(s_->mutex);
        s_->pieces.emplace_back(piece, joined);
        s_->languages.push_back(language);
        s_->last_before = before;
        return s_->answer(piece);
    }

  private:
    std::shared_ptr<CleanerScript> s_;
};

struct TypistScript {
    std::mutex mutex;
    std::vector<std::string> typed;
    std::optional<std::string> error;  // thrown as a std::runtime_error
    std::exception_ptr raise;          // thrown as it is, when set
    std::function<void()> not_landed;  // what the engine asked to be told of a lost paste
    // Each paste's keys to send once confirmed, as asked for a window of `window_classes`
    // (every paste here counts as read by its target).
    std::vector<std::string> window_classes;
    std::vector<std::string> keys_after;
    std::size_t count() {
        std::lock_guard guard(mutex);
        return typed.size();
    }
    // What the real typist's thread does when the target never read a paste; false when
    // the engine set no handler to tell.
    [[nodiscard]] bool report_not_landed() {
        std::function<void()> handler;
        {
            std::lock_guard guard(mutex);
            handler = not_landed;
        }
        if (!handler) {
            return false;
        }
        handler();
        return true;
    }
};

class FakeTypist final : public Typist {
  public:
    explicit FakeTypist(std::shared_ptr<TypistScript> s) : s_(std::move(s)) {}
    void type_into_active_app(const std::string& text) override {
        std::lock_guard guard(s_->mutex);
        if (s_->raise) {
            std::rethrow_exception(s_->raise);
        }
        if (s_->error) {
            throw std::runtime_error(*s_->error);
        }
        s_->typed.push_back(text);
    }
    void on_paste_not_landed(std::function<void()> handler) override {
        std::lock_guard guard(s_->mutex);
        s_->not_landed = std::move(handler);
    }
    void type_then(const std::string& text, AfterConfirmed after) override {
        type_into_active_app(text);
        std::lock_guard guard(s_->mutex);
        s_->keys_after.push_back(after ? after(s_->window_classes) : std::string());
    }

  private:
    std::shared_ptr<TypistScript> s_;
};

// Other programs' sound as the test sees it: whether it is turned down, how often, and
// every call in order. The recorder calls its ducker from a thread of its own: a test
// waits for the sound with becomes().
struct DuckScript {
    std::atomic<bool> ducked{false};
    std::atomic<int> ducks{0};
    // When set, each duck() waits for it: a sound server slow to answer.
    std::shared_ptr<Gate> slow;

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;  // "duck", "restore"; under m

    void called(const char* what) {
        std::lock_guard guard(m);
        calls.push_back(what);
        cv.notify_all();
    }
    std::vector<std::string> seen() {
        std::lock_guard guard(m);
        return calls;
    }
    // Waits until the sound is down (true) or back (false); false after WAIT_LIMIT.
    [[nodiscard]] bool becomes(bool down) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, WAIT_LIMIT, [&] { return ducked.load() == down; });
    }
    // Waits until `n` calls were made; false after WAIT_LIMIT.
    [[nodiscard]] bool made(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, WAIT_LIMIT, [&] { return calls.size() >= n; });
    }
};

class FakeDucker final : public SoundDucker {
  public:
    explicit FakeDucker(std::shared_ptr<DuckScript> s) : s_(std::move(s)) {}
    void duck() noexcept override {
        if (s_->slow && !s_->slow->wait()) {
            std::fprintf(stderr, "FakeDucker: the slow sound server was never let go\n");
        }
        if (!s_->ducked.exchange(true)) {
            ++s_->ducks;
        }
        s_->called("duck");
    }
    void restore() noexcept override {
        s_->ducked = false;
        s_->called("restore");
    }

  private:
    std::shared_ptr<DuckScript> s_;
};

// Everything a test needs around one engine.
struct Rig {
    Settings settings;
    UiQueue ui;
    std::shared_ptr<std::atomic<double>> time = std::make_shared<std::atomic<double>>(1000.0);
    // 2026-06-15 12:00:00 UTC
    std::shared_ptr<std::atomic<std::time_t>> wall =
        std::make_shared<std::atomic<std::time_t>>(1781524800);
    std::shared_ptr<FakeMic> mic = std::make_shared<FakeMic>();
    std::shared_ptr<FakeSpeaker> speaker = std::make_shared<FakeSpeaker>();
    std::shared_ptr<LoaderScript> loader = std::make_shared<LoaderScript>();
    std::shared_ptr<CleanerScript> cleaner = std::make_shared<CleanerScript>();
    // What the engine reads as other programs keeping the processors busy.
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TypistScript> typist = std::make_shared<TypistScript>();
    std::shared_ptr<DuckScript> sound = std::make_shared<DuckScript>();
    std::filesystem::path log_path;
    std::unique_ptr<Engine> engine;

    // `with_typist` false: the engine gets no typist at all. `audio_in`, when given, is the
    // microphone instead of `mic`.
    explicit Rig(Json overrides = Json::object(), std::shared_ptr<KeyboardHook> keyboard = nullptr,
                 bool with_typist = true, std::unique_ptr<AudioInput> audio_in = nullptr) {
        Json record = DEFAULT_SETTINGS();
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            record[it.key()] = it.value();
        }
        settings.replace(record);
        log_path = std::filesystem::temp_directory_path() /
                   ("vocarra-engine-test-" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(log_path);
        set_log_file(log_path);

        EngineParts parts;
        parts.audio_in = audio_in ? std::move(audio_in) : std::make_unique<FakeAudioInput>(mic);
        parts.audio_out = std::make_unique<FakeAudioOutput>(speaker);
        parts.ducker = std::make_unique<FakeDucker>(sound);
        parts.recogniser_loader = std::make_unique<FakeLoader>(loader);
        parts.make_cleaner = [c = cleaner](CleanerStatusCallback cb) {
            c->status = std::move(cb);
            return std::make_unique<FakeCleaner>(c);
        };
        if (with_typist) {
            parts.typist = std::make_unique<FakeTypist>(typist);
        }
        parts.clock = std::make_unique<ManualClock>(time, wall);
        parts.machine_busy = [b = busy] { return b->load(); };
        parts.keyboard = std::move(keyboard);
        engine = std::make_unique<Engine>(settings, ui, std::move(parts));
    }

    ~Rig() {
        // The engine's destructor waits for its finishing runs without a limit: a run that
        // never ends ends the test program, with a message, instead of hanging it.
        if (engine && !engine->wait_idle_for(WAIT_LIMIT)) {
            std::fprintf(stderr, "Rig: a finishing run never ended; stopping the tests here\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
        engine.reset();
        set_log_file({});
        std::filesystem::remove(log_path);
    }

    // Waits (up to WAIT_LIMIT) until no finishing run is in progress; says on stderr what
    // it waited for when one is still going.
    [[nodiscard]] bool idle() {
        if (engine->wait_idle_for(WAIT_LIMIT)) {
            return true;
        }
        std::fprintf(stderr, "Rig: a finishing run was still going after %lld s\n",
                     static_cast<long long>(WAIT_LIMIT.count()));
        return false;
    }

    // Waits (up to WAIT_LIMIT) for the next batch of "state" texts: the texts, or an empty
    // list when none came.
    std::vector<std::string> next_states() {
        const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now()) {
            auto first = ui.take_for(end - now);
            if (!first) {
                break;
            }
            std::vector<UiMessage> got;
            got.push_back(std::move(*first));
            for (auto& m : drain()) {
                got.push_back(std::move(m));
            }
            if (std::vector<std::string> out = file(std::move(got)); !out.empty()) {
                return out;
            }
        }
        std::fprintf(stderr, "Rig: no state text came within %lld s\n",
                     static_cast<long long>(WAIT_LIMIT.count()));
        return {};
    }

    // Loads the model and forgets the messages that the load posted.
    void load() {
        engine->load_models();
        drain();
    }

    // Time passes for durations; the calendar clock moves only by step_wall().
    void advance(double seconds) { time->store(time->load() + seconds); }
    // The calendar clock is set (NTP, a daylight-saving fix, a resume).
    void step_wall(std::time_t seconds) { wall->store(wall->load() + seconds); }

    // A tap `seconds` after the previous moment.
    void tap_after(double seconds) {
        advance(seconds);
        engine->toggle();
    }

    std::vector<UiMessage> drain() {
        std::vector<UiMessage> out;
        while (auto m = ui.try_take()) {
            out.push_back(std::move(*m));
        }
        return out;
    }

    // The texts of the "state" messages posted so far (and taken off the queue).
    std::vector<std::string> states() { return file(drain()); }

    // The texts of the "state" messages among `messages`; the other kinds go to their lists.
    std::vector<std::string> file(std::vector<UiMessage> messages) {
        std::vector<std::string> out;
        for (auto& m : messages) {
            if (auto* s = std::get_if<StateMessage>(&m)) {
                out.push_back(s->text);
                kinds.push_back(s->state);
            } else if (auto* h = std::get_if<HistoryMessage>(&m)) {
                records.push_back(h->record);
            } else if (auto* mm = std::get_if<ModelMessage>(&m)) {
                models.push_back(mm->text);
            } else if (auto* c = std::get_if<CancelledMessage>(&m)) {
                cancelled_kept.push_back(c->kept);
            }
        }
        return out;
    }
    std::vector<EngineState> kinds;     // filled by states(): the state of each text
    std::vector<HistoryEntry> records;  // filled by states()
    std::vector<std::string> models;    // filled by states()
    std::vector<bool> cancelled_kept;   // filled by states()

    // The log lines without their time stamps.
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        std::ifstream in(log_path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            out.push_back(line.size() > 20 ? line.substr(20) : line);
        }
        return out;
    }
};

// `n` samples of a constant value.
inline std::vector<float> tone(std::size_t n, float value = 0.1f) {
    return std::vector<float>(n, value);
}

}  // namespace vocarra::test
