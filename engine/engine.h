#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/blocking_queue.h"
#include "core/settings.h"
#include "core/ui_message.h"
#include "engine/audio.h"
#include "text/text_cleaner.h"
#include "engine/clock.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/recogniser.h"
#include "engine/typist.h"

namespace vocarra {

// What the engine works with. Tests hand in fakes; the program hands in the real parts.
struct EngineParts {
    std::unique_ptr<AudioInput> audio_in;
    std::unique_ptr<AudioOutput> audio_out;
    std::unique_ptr<RecogniserLoader> recogniser_loader;
    // Builds the engine's cleaner; its status callback posts "model" texts.
    std::function<std::unique_ptr<TextCleaner>(CleanerStatusCallback)> make_cleaner;
    std::unique_ptr<Typist> typist;
    std::shared_ptr<KeyboardHook> keyboard;
    std::unique_ptr<Clock> clock;
};

// The tone of a beep: 0.2 amplitude sine of `freq` Hz for `dur` seconds at SAMPLE_RATE.
std::vector<float> beep_samples(double freq = 880, double dur = 0.1);
// Plays the tone without waiting for it; every failure is ignored.
void beep(AudioOutput& out, double freq = 880, double dur = 0.1);

// The sample index at which to cut `audio`: the middle of the quietest window of the
// last `search_seconds`.
std::size_t find_quiet_cut(std::span<const float> audio, double search_seconds = 2.0,
                           double win = 0.1);

// The recogniser's vocabulary hint: the first 60 non-blank entries joined with ", ".
std::optional<std::string> vocabulary_hint(const std::vector<std::string>& vocab);

// Owns dictation: the recording state, the microphone stream, the chunk queue and its
// worker, the speech model, the global hotkey and the cleanup model.
class Engine {
public:
    Engine(Settings& settings, UiQueue& ui_queue, EngineParts parts);
    // The program never destroys its engine; tests do, and this stops the chunk worker.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Posts ("status", kind, text) with kind "state" or "model". Never blocks or fails.
    void status(std::string_view kind, std::string text);
    // Loads the speech model named by the settings, then readies the cleanup side.
    void load_models();
    // Starts the cleanup model's load in best mode when it is neither ready nor failed.
    void ensure_cleaner();
    // Installs the hotkey of the settings, replacing the previous one. Throws the
    // keyboard facility's error when it rejects the text.
    void install_hotkey();
    // A tap: the hotkey, the Talk button or the tray.
    void toggle();

    bool recording() const { return recording_.load(std::memory_order_acquire); }
    bool model_loaded() const { return whisper_.load() != nullptr; }
    TextCleaner& cleaner() { return *cleaner_; }
    KeyboardHook& keyboard() { return *keyboard_; }

    // Waits until no finishing run is in progress (tests and orderly shutdown).
    void wait_idle();

private:
    struct Recording;  // one recording's chunk texts and end marker

    void _start();
    void _audio_cb(const float* samples, std::size_t count);
    void _stop();
    std::string _transcribe(std::span<const float> audio);
    void _chunk_worker();
    void _finish(std::vector<float> rest, std::shared_ptr<Recording> rec);
    void on_key(const KeyEvent& event, const std::vector<std::string>& parts);

    Settings& settings_;
    UiQueue& ui_;
    EngineParts parts_;
    KeyboardHook* keyboard_ = nullptr;
    Clock* clock_ = nullptr;

    std::atomic<bool> recording_{false};
    std::vector<std::vector<float>> frames_;  // audio thread while recording
    std::unique_ptr<InputStream> stream_;
    std::mutex lock_;  // serialises toggle()
    double last_toggle_ = 0.0;
    std::atomic<std::shared_ptr<Recogniser>> whisper_;
    std::atomic<std::uint64_t> load_generation_{0};
    std::unique_ptr<TextCleaner> cleaner_;

    // A chunk of a recording, or (empty samples with end = true) its end marker.
    struct ChunkItem {
        std::shared_ptr<Recording> rec;
        std::vector<float> samples;
        bool end = false;
        bool quit = false;
    };
    BlockingQueue<ChunkItem> pending_chunks_;
    std::shared_ptr<Recording> current_;  // the recording the audio thread feeds

    std::optional<KeyboardHook::Handle> hook_;

    std::mutex finishing_mutex_;
    std::condition_variable finishing_done_;
    int finishing_runs_ = 0;

    std::thread worker_;
};

}  // namespace vocarra
