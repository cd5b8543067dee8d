#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/download_progress.h"
#include "core/settings.h"
#include "core/ui_message.h"
#include "engine/audio.h"
#include "engine/beep.h"
#include "engine/chunk_worker.h"
#include "engine/cleanup.h"
#include "engine/clock.h"
#include "engine/finisher.h"
#include "engine/hotkey_binding.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/recogniser.h"
#include "engine/recorder.h"
#include "engine/sound_ducker.h"
#include "engine/transcriber.h"
#include "engine/typist.h"
#include "engine/window_messages.h"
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
    // Turns other programs' sound down while recording; none: nothing is turned down.
    std::unique_ptr<SoundDucker> ducker;
    std::unique_ptr<RecogniserLoader> recogniser_loader;
    // Builds the engine's cleaner; its status callback posts "model" texts.
    std::function<std::unique_ptr<TextCleaner>(CleanerStatusCallback)> make_cleaner;
    std::unique_ptr<Typist> typist;
    std::shared_ptr<KeyboardHook> keyboard;
    std::unique_ptr<Clock> clock;
    // Whether other programs keep the processors busy.
    std::function<bool()> machine_busy;
};

// The façade the window, the tray and the tests talk to: dictation from the hotkey to the
// paste, over parts that each own their state and their lock (docs/engine.md):
//   Recorder       the microphone: taps and holds, the streams, the level, the monitor,
//                  a cancelled recording (recorder.h)
//   Transcriber    loading the speech model, transcribing (transcriber.h)
//   ChunkWorker    transcribing the chunks while the user speaks (chunk_worker.h), whose
//                  words so far go to the recording indicator (live_words.h)
//   Cleanup        the cleanup model, and the pieces it cleans while recording (cleanup.h)
//   Finisher       each stopped recording's run, step by step (finisher.h)
//   HotkeyBinding  the global hotkey and Escape (hotkey_binding.h)
// Threads: every public function may be called from any thread; each part's header says
// which of its functions run where. The engine holds no lock of its own.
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
    void hotkey_down() { recorder_.hotkey_pressed(); }
    void hotkey_up() { recorder_.hotkey_released(); }
    // Escape or the tray's Cancel: ends a recording and throws it away (nothing is
    // transcribed, typed or recorded), keeping its audio until the next recording starts.
    // Does nothing while no recording runs.
    void cancel();
    // Finishes the cancelled recording as if it had been stopped. Does nothing while a
    // recording runs or none is kept.
    void use_cancelled();

    bool recording() const { return recorder_.recording(); }
    // Read by the window's timer; written by the audio callback without a lock.
    MicLevel mic_level() const { return recorder_.level(); }
    // A stream on `device` that only feeds monitor_level() (the Settings page's meter),
    // while no recording runs; replaces the one before. Throws the audio error when the
    // device cannot be opened. A recording's start closes it.
    void start_monitor(std::optional<int> device);
    void stop_monitor() noexcept;
    float monitor_level() const { return recorder_.monitor_level(); }
    bool model_loaded() const { return speech_.loaded(); }
    TextCleaner& cleaner() { return cleanup_.cleaner(); }

    // Waits until no finishing run is in progress (orderly shutdown).
    void wait_idle();
    // The same with a deadline: false when a run is still going after `timeout`.
    [[nodiscard]] bool wait_idle_for(std::chrono::milliseconds timeout);

  private:
    // "Idle - tap CTRL+ALT to talk", or the hotkey's failure and the Talk button.
    std::string _idle_text();
    // Passes a speech-model download's progress to the state line.
    DownloadProgress _speech_download_reporter();
    // A transcription in `language` with the settings' vocabulary hint.
    std::string _transcribe(std::span<const float> audio, const Language& language);

    Settings& settings_;
    WindowMessages messages_;  // before the parts: the typist's thread posts through it
    EngineParts parts_;
    Transcriber speech_;
    Cleanup cleanup_;
    ChunkWorker chunks_;
    Finisher finisher_;
    Recorder recorder_;
    HotkeyBinding hotkey_;
};

}  // namespace vocarra
