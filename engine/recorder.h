#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/settings.h"
#include "core/ui_message.h"
#include "engine/audio.h"
#include "engine/background_ducker.h"
#include "engine/clock.h"
#include "engine/piece_cleaner.h"
#include "engine/recording.h"
#include "engine/sound_ducker.h"
#include "engine/window_messages.h"

namespace vocarra {

// A hotkey press that started a recording and is held this long ends it when let go.
inline constexpr double HOLD_SECONDS = 0.4;
// The pitches of the beeps: start, stop, cancel (lower: nothing will be typed).
inline constexpr double START_BEEP_HZ = 880;
inline constexpr double STOP_BEEP_HZ = 660;
inline constexpr double CANCEL_BEEP_HZ = 440;

// The microphone side of dictation: taps and holds start and stop recordings, each with a
// stream of its own; the level meter; the Settings page's monitor stream; a cancelled
// recording kept until the next one starts.
//
// Threads: toggle(), hotkey_pressed(), hotkey_released(), cancel(), use_cancelled(),
// start_monitor(), stop_monitor() and when_idle() come from any thread (the window's, the
// keyboard facility's, the tray's) and are serialised by mutex_; the hooks they call run
// under it. A stream's callback runs on the audio thread without that lock: it reads the
// atomics, writes the level and its own recording's chunker, and calls `chunk`.
// recording(), level() and monitor_level() are lock-free reads (the window's timer).
class Recorder {
  public:
    struct Hooks {
        // Whether a tap may act (the speech model is loaded); says why not itself.
        std::function<bool()> ready;
        // A recording started (its stream runs); under the recorder's lock. May be unset.
        std::function<void(Recording& rec)> started;
        // A chunk cut from a recording; on the audio thread.
        std::function<void(std::shared_ptr<Recording> rec, std::vector<float> samples)> chunk;
        // A recording stopped (or a cancelled one used after all), with its audio after
        // the last chunk.
        std::function<void(std::vector<float> rest, std::shared_ptr<Recording> rec)> stopped;
        // A cancelled recording's piece cleaner, to be stopped off this thread.
        std::function<void(std::unique_ptr<PieceCleaner> pieces)> retire;
    };

    // No input: every start fails with a microphone error. No output: silent beeps. No
    // ducker: other sound is never turned down (else it is while a stream records and the
    // settings ask for it). The ducker's calls run on a thread of their own, never under the
    // lock: a slow sound server does not hold up a tap.
    Recorder(Settings& settings, WindowMessages& messages, AudioInput* in, AudioOutput* out,
             SoundDucker* ducker, Clock& clock, Hooks hooks);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A tap: starts or stops a recording; true when it started one.
    bool toggle();
    // The hotkey went down (acts as a tap) or came up: the release of a press that started
    // a recording and was held for at least HOLD_SECONDS stops it.
    void hotkey_pressed();
    void hotkey_released();
    // Ends a recording and throws it away, keeping its audio until the next one starts.
    void cancel();
    // Finishes the cancelled recording as if it had been stopped.
    void use_cancelled();

    // A stream on `device` that only feeds monitor_level(), while no recording runs.
    // Throws the audio error when the device cannot be opened.
    void start_monitor(std::optional<int> device);
    void stop_monitor() noexcept;

    // Runs `task` under the lock when no recording runs: no tap comes in between.
    void when_idle(const std::function<void()>& task);
    // The owner's shut-down, first step: stops a running stream and the monitor; no hook
    // is called.
    void stop_streams() noexcept;
    // Its last step, once nothing else can touch the recording still going on: gives back
    // that recording's piece cleaner (which must stop before the cleaner goes).
    std::unique_ptr<PieceCleaner> release_pieces() noexcept;

    bool recording() const { return recording_.load(std::memory_order_acquire); }
    MicLevel level() const;
    float monitor_level() const { return monitor_level_.load(std::memory_order_relaxed); }

  private:
    bool _toggle_locked();
    void _start();
    void _stop();
    // Stops and closes the stream of the recording that just ended.
    void _stop_stream() noexcept;
    void _stop_monitor_locked() noexcept;
    void _audio_cb(const std::shared_ptr<Recording>& rec, const float* samples, std::size_t count);
    void _beep(double freq);

    Settings& settings_;
    WindowMessages& messages_;
    AudioInput* in_;
    AudioOutput* out_;
    std::unique_ptr<BackgroundDucker> ducker_;  // null: no ducker
    Clock& clock_;
    Hooks hooks_;

    std::atomic<bool> recording_{false};
    std::atomic<float> level_{0.0f};
    std::atomic<std::size_t> level_samples_{0};
    std::atomic<bool> any_sound_{false};
    std::atomic<float> monitor_level_{0.0f};

    std::mutex mutex_;
    std::shared_ptr<Recording> current_;    // the recording the stream feeds; under mutex_
    std::unique_ptr<InputStream> stream_;   // under mutex_
    std::unique_ptr<InputStream> monitor_;  // under mutex_
    std::optional<double> last_toggle_;     // clock_.now() of the last accepted tap; under mutex_
    std::optional<double> hold_from_;  // the hotkey press that started the recording; under mutex_
    std::shared_ptr<Recording> cancelled_;  // the last cancelled recording; under mutex_
    std::vector<float> cancelled_rest_;     // its audio after the last chunk; under mutex_
};

}  // namespace vocarra
