#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
#include "engine/chunker.h"
#include "engine/clock.h"
#include "engine/paste_order.h"
#include "engine/piece_cleaner.h"
#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/recogniser.h"
#include "engine/typist.h"
#include "text/text_cleaner.h"

namespace vocarra {

// What the engine works with. Tests hand in fakes; the program hands in the real parts.
// Every part may be left empty: no audio input means every start fails with a microphone
// error, no output means silent beeps, no loader means every model load fails, no cleaner
// maker gives a cleaner that always uses the quick cleanup, no typist means every paste
// fails, no keyboard means every hotkey install fails, no clock means the system clock, no
// load reading means the processors' own counters (thread_budget).
struct EngineParts {
    std::unique_ptr<AudioInput> audio_in;
    std::unique_ptr<AudioOutput> audio_out;
    std::unique_ptr<RecogniserLoader> recogniser_loader;
    // Builds the engine's cleaner; its status callback posts "model" texts.
    std::function<std::unique_ptr<TextCleaner>(CleanerStatusCallback)> make_cleaner;
    std::unique_ptr<Typist> typist;
    std::shared_ptr<KeyboardHook> keyboard;
    std::unique_ptr<Clock> clock;
    // Whether other programs keep the processors busy.
    std::function<bool()> machine_busy;
};

// The tone of a beep: 0.2 amplitude sine of `freq` Hz for `dur` seconds at SAMPLE_RATE.
std::vector<float> beep_samples(double freq = 880, double dur = 0.1);
// Plays the tone without waiting for it; every failure is ignored.
void beep(AudioOutput* out, double freq = 880, double dur = 0.1);

// The recogniser's vocabulary hint: the first 60 non-blank entries joined with ", ".
std::optional<std::string> vocabulary_hint(const std::vector<std::string>& vocab);

// The key that cancels a recording (never taken from the focused application).
inline constexpr const char* CANCEL_KEY = "esc";
// A hotkey press that started a recording and is held this long ends it when let go.
inline constexpr double HOLD_SECONDS = 0.4;
// Slack for the clock's rounding in the engine's time comparisons.
inline constexpr double TIME_SLACK = 1e-9;
// The pitches of the beeps: start, stop, cancel (lower: nothing will be typed).
inline constexpr double START_BEEP_HZ = 880;
inline constexpr double STOP_BEEP_HZ = 660;
inline constexpr double CANCEL_BEEP_HZ = 440;
// On a busy machine the language model runs several times slower than on a quiet one, so
// best mode waits at most this long after the stop for it; what it has not cleaned by then
// gets the quick cleanup. (A quiet machine waits for the model: it is slow only when it is.)
inline constexpr double BUSY_CLEANUP_WAIT_SECONDS = 3.0;

// A difference of seconds as the engine shows it: one decimal, correctly rounded.
std::string one_decimal(double seconds);

// Owns dictation: the recording state, the microphone stream, the chunk queue and its
// worker, the speech model, the global hotkey and the cleanup model.
class Engine {
  public:
    Engine(Settings& settings, UiQueue& ui_queue, EngineParts parts);
    // The program never destroys its engine; tests do. Stops a running stream, waits for
    // the finishing runs and stops the chunk worker.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Posts the state line: what the engine is doing, in words. Never blocks or fails.
    void status(EngineState state, std::string text) noexcept;
    // Posts the cleanup model's line. Never blocks or fails.
    void model_status(std::string text) noexcept;
    // Loads the speech model named by the settings, then readies the cleanup side.
    // A failed load is reported, not raised.
    void load_models();
    // Starts the cleanup model's load in best mode when it is neither ready nor failed.
    void ensure_cleaner();
    // Installs the hotkey of the settings, replacing the previous one. Throws the
    // keyboard facility's error when it rejects the text (no hotkey is then active); the
    // failure is logged, and the idle text names it until an install succeeds.
    void install_hotkey();
    // The start-up's install: a failure is not raised but said on the state line, with the
    // Talk button as the way in, when the engine is idle with its model loaded.
    void start_hotkey() noexcept;
    // A tap: the hotkey, the Talk button or the tray.
    void toggle();
    // The hotkey's press and release when something else watches the keys (a desktop
    // shortcut that runs "vocarra --start" and "vocarra --stop"): as the hotkey's own.
    void hotkey_down() { _hotkey_pressed(); }
    void hotkey_up() { _hotkey_released(); }
    // Escape or the tray's Cancel: ends a recording and throws it away (nothing is
    // transcribed, typed or recorded), keeping its audio until the next recording starts.
    // Does nothing while no recording runs.
    void cancel();
    // Finishes the cancelled recording as if it had been stopped. Does nothing while a
    // recording runs or none is kept.
    void use_cancelled();

    bool recording() const { return recording_.load(std::memory_order_acquire); }
    // Read by the window's timer; written by the audio callback without a lock.
    MicLevel mic_level() const;
    // A stream on `device` that only feeds monitor_level() (the Settings page's meter),
    // while no recording runs; replaces the one before. Throws the audio error when the
    // device cannot be opened. A recording's start closes it.
    void start_monitor(std::optional<int> device);
    void stop_monitor() noexcept;
    float monitor_level() const { return monitor_level_.load(std::memory_order_relaxed); }
    bool model_loaded() const { return whisper_.load() != nullptr; }
    TextCleaner& cleaner() { return *cleaner_; }

    // Waits until no finishing run is in progress (orderly shutdown).
    void wait_idle();
    // The same with a deadline: false when a run is still going after `timeout`.
    [[nodiscard]] bool wait_idle_for(std::chrono::milliseconds timeout);

  private:
    struct Recording;  // one recording's blocks, chunk texts and end marker

    // A chunk of a recording, its end marker, or the worker's stop request.
    struct ChunkItem {
        enum class Kind { Chunk, End, Quit };
        Kind kind = Kind::Chunk;
        std::shared_ptr<Recording> rec;
        std::vector<float> samples;
    };

    void _start();
    // The hotkey went down (its first press, not a repeat) or came up. A press acts as a
    // tap; the release of a press that started a recording and was held for at least
    // HOLD_SECONDS stops it.
    void _hotkey_pressed();
    void _hotkey_released();
    // Every key event, for Escape and the hotkey's release (and its press when it is made
    // of modifiers only).
    void _on_raw_key(const KeyEvent& event, const KeyCombo& combo);
    // Stops a cancelled recording's piece cleaner off this thread (it may be mid-piece).
    void _retire(std::unique_ptr<PieceCleaner> pieces);
    // Runs `task` on a thread of its own, counted as a finishing run (wait_idle waits for
    // it). Throws, uncounted, when no thread could be started.
    template <class Task>
    void _run_counted(Task task);
    // Hands a stopped (or recovered) recording to a finishing run of its own.
    void _start_finishing(std::vector<float> rest, std::shared_ptr<Recording> rec);
    // toggle() under lock_: true when it started a recording.
    bool _toggle_locked();
    // Stops and closes the stream of the recording that just ended. Under lock_.
    void _stop_stream() noexcept;
    void _stop_monitor_locked() noexcept;
    // Removes the installed hotkey and raw hook, if any. Under hotkey_mutex_.
    void _remove_hotkey_hooks() noexcept;
    void _audio_cb(const std::shared_ptr<Recording>& rec, const float* samples, std::size_t count);
    void _stop();
    std::string _transcribe(std::span<const float> audio);
    // Waits (at most 30 s) until no transcription is running: the speech
    // model goes first, and a piece's cleaning starts only between transcriptions.
    void _wait_for_speech_idle();
    void _chunk_worker();
    void _finish(std::vector<float> rest, const std::shared_ptr<Recording>& rec,
                 PasteOrder::Ticket turn);
    // The corrections and the spoken-address pass, run on each piece and on the whole text.
    std::string _text_passes(const std::string& text);
    // Hands a chunk's text to the recording's piece cleaner, starting one at the first
    // text in best mode with the cleanup model ready. Under rec.mutex.
    void _clean_piece_later(Recording& rec, const std::string& text);
    // A piece cleaner that cleans with the engine's cleaner, after the speech model.
    std::unique_ptr<PieceCleaner> _make_piece_cleaner();
    // Best mode after the stop: `last` (the tail, or the whole text when no piece was
    // cleaned) cleaned after the recording's pieces, all joined. On a busy machine, the
    // pieces not cleaned BUSY_CLEANUP_WAIT_SECONDS after `t0` get the quick cleanup.
    std::string _finish_pieces(PieceCleaner& pieces, std::optional<std::string> last, double t0);
    // Types `text` into the focused application; the reason when that failed.
    std::optional<std::string> _paste(const std::string& text);
    void _beep(double freq);
    // "Idle - tap CTRL+ALT to talk", or the hotkey's failure and the Talk button.
    std::string _idle_text();
    // Passes a speech-model download's progress to the state line.
    DownloadProgress _speech_download_reporter();

    Settings& settings_;
    UiQueue& ui_;
    EngineParts parts_;
    Clock* clock_ = nullptr;

    std::atomic<bool> recording_{false};
    std::atomic<float> level_{0.0f};
    std::atomic<std::size_t> level_samples_{0};
    std::atomic<bool> any_sound_{false};
    std::unique_ptr<InputStream> monitor_;  // under lock_
    std::atomic<float> monitor_level_{0.0f};
    std::shared_ptr<Recording> current_;   // the recording the stream feeds; under lock_
    std::unique_ptr<InputStream> stream_;  // under lock_
    std::mutex lock_;                      // serialises toggle()
    std::optional<double> last_toggle_;    // clock_->now() of the last accepted tap; under lock_
    std::optional<double> hold_from_;  // the hotkey press that started the recording; under lock_
    std::shared_ptr<Recording> cancelled_;  // the last cancelled recording; under lock_
    std::vector<float> cancelled_rest_;     // its audio after the last chunk; under lock_

    std::atomic<std::shared_ptr<Recogniser>> whisper_;
    std::mutex model_store_mutex_;  // orders concurrent loads' stores
    std::atomic<std::uint64_t> loads_started_{0};
    std::uint64_t stored_generation_ = 0;  // under model_store_mutex_

    std::unique_ptr<TextCleaner> cleaner_;

    BlockingQueue<ChunkItem> pending_chunks_;

    std::mutex hotkey_mutex_;  // serialises install_hotkey()
    std::optional<KeyboardHook::Handle> hook_;
    std::optional<KeyboardHook::Handle> raw_hook_;  // Escape and the hotkey's release
    std::mutex hotkey_error_mutex_;
    std::optional<std::string> hotkey_error_;  // why the last install failed; under the above

    std::mutex finishing_mutex_;
    std::condition_variable finishing_done_;
    int finishing_runs_ = 0;
    PasteOrder paste_order_;  // pastes in the order of the stops

    std::mutex speech_mutex_;
    std::condition_variable speech_idle_;
    int transcriptions_ = 0;  // running; under speech_mutex_

    std::thread worker_;
};

}  // namespace vocarra
