// Recording control: taps, holds, cancel, the level meter and the monitor stream.
#include "engine/recorder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/log.h"
#include "engine/beep.h"
#include "engine/language_choice.h"

namespace vocarra {

namespace {

// Taps closer together than this to the last accepted one are ignored.
constexpr double DEBOUNCE_SECONDS = 0.8;

float peak_of(const float* samples, std::size_t count) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return std::min(peak, 1.0f);
}

}  // namespace

Recorder::Recorder(Settings& settings, WindowMessages& messages, AudioInput* in, AudioOutput* out,
                   SoundDucker* ducker, Clock& clock, Hooks hooks)
    : settings_(settings),
      messages_(messages),
      in_(in),
      out_(out),
      ducker_(ducker ? std::make_unique<BackgroundDucker>(ducker) : nullptr),
      clock_(clock),
      hooks_(std::move(hooks)) {}

Recorder::~Recorder() {
    if (ducker_) {
        ducker_->restore();  // carried out before ducker_ goes
    }
}

bool Recorder::toggle() {
    std::lock_guard guard(mutex_);
    return _toggle_locked();
}

bool Recorder::_toggle_locked() {
    const double now = clock_.now();
    if (last_toggle_ && now - *last_toggle_ < DEBOUNCE_SECONDS - TIME_SLACK) {
        return false;
    }
    last_toggle_ = now;
    if (!hooks_.ready()) {
        return false;
    }
    if (!recording()) {
        _start();
        return recording();
    }
    _stop();
    return false;
}

void Recorder::hotkey_pressed() {
    std::lock_guard guard(mutex_);
    const bool started = _toggle_locked();
    hold_from_ = started ? std::optional<double>(clock_.now()) : std::nullopt;
}

void Recorder::hotkey_released() {
    std::lock_guard guard(mutex_);
    const std::optional<double> from = std::exchange(hold_from_, std::nullopt);
    const double now = clock_.now();
    // Held long enough to be a hold, not a tap: letting go ends the recording.
    if (from && now - *from >= HOLD_SECONDS - TIME_SLACK && recording()) {
        last_toggle_ = now;
        _stop();
    }
}

void Recorder::cancel() {
    std::lock_guard guard(mutex_);
    if (!recording()) {
        return;  // finishing runs go on: their text is about to land
    }
    recording_.store(false, std::memory_order_release);
    std::shared_ptr<Recording> rec = current_;
    rec->capturing.store(false, std::memory_order_release);
    _stop_stream();
    hold_from_.reset();

    std::unique_ptr<PieceCleaner> pieces;
    {
        std::lock_guard rec_guard(rec->mutex);
        rec->cancelled = true;
        pieces = std::move(rec->pieces);
    }
    if (pieces) {
        hooks_.retire(std::move(pieces));
    }
    cancelled_ = rec;
    cancelled_rest_ = rec->chunker.take_rest();

    if (settings_.sounds()) {
        _beep(CANCEL_BEEP_HZ);
    }
    log("Cancelled");
    messages_.state(EngineState::Idle,
                    "Cancelled - tap " + ascii::upper(settings_.hotkey()) + " to talk");
    messages_.cancelled_kept(true);
}

void Recorder::use_cancelled() {
    std::lock_guard guard(mutex_);
    if (recording() || !cancelled_) {
        return;
    }
    std::shared_ptr<Recording> rec = std::move(cancelled_);
    std::vector<float> rest = std::move(cancelled_rest_);
    cancelled_.reset();
    cancelled_rest_ = {};
    messages_.cancelled_kept(false);
    log("Using the cancelled recording");
    // Its chunks stay held by the chunk worker until the end marker; the finishing run
    // transcribes them itself, in order.
    hooks_.stopped(std::move(rest), std::move(rec));
}

void Recorder::start_monitor(std::optional<int> device) {
    std::lock_guard guard(mutex_);
    _stop_monitor_locked();
    if (recording()) {
        return;  // the recording has the microphone
    }
    if (!in_) {
        throw std::runtime_error("No audio input available");
    }
    std::unique_ptr<InputStream> stream =
        in_->open(device, SAMPLE_RATE, [this](const float* samples, std::size_t n) {
            monitor_level_.store(peak_of(samples, n), std::memory_order_relaxed);
        });
    try {
        stream->start();
    } catch (...) {
        try {
            stream->close();
        } catch (...) {
        }
        throw;
    }
    monitor_ = std::move(stream);
}

void Recorder::stop_monitor() noexcept {
    std::lock_guard guard(mutex_);
    _stop_monitor_locked();
}

void Recorder::when_idle(const std::function<void()>& task) {
    std::lock_guard guard(mutex_);
    if (!recording()) {
        task();
    }
}

void Recorder::stop_streams() noexcept {
    std::lock_guard guard(mutex_);
    if (recording()) {
        recording_.store(false, std::memory_order_release);
        if (current_) {
            current_->capturing.store(false, std::memory_order_release);
        }
        _stop_stream();
    }
    stream_.reset();
    _stop_monitor_locked();
}

std::unique_ptr<PieceCleaner> Recorder::release_pieces() noexcept {
    std::shared_ptr<Recording> rec;
    {
        std::lock_guard guard(mutex_);
        rec = std::move(current_);
    }
    if (!rec) {
        return nullptr;
    }
    // The audio stream's callback may keep the recording itself alive.
    std::lock_guard guard(rec->mutex);
    return std::move(rec->pieces);
}

MicLevel Recorder::level() const {
    MicLevel m;
    m.level = recording() ? level_.load(std::memory_order_relaxed) : 0.0f;
    m.seconds = static_cast<double>(level_samples_.load(std::memory_order_relaxed)) / SAMPLE_RATE;
    m.any_sound = any_sound_.load(std::memory_order_relaxed);
    return m;
}

void Recorder::_start() {
    if (cancelled_) {
        // A new recording: the cancelled one is let go.
        cancelled_.reset();
        cancelled_rest_ = {};
        messages_.cancelled_kept(false);
    }
    _stop_monitor_locked();  // the recording takes the microphone
    level_.store(0.0f, std::memory_order_relaxed);
    level_samples_.store(0, std::memory_order_relaxed);
    any_sound_.store(false, std::memory_order_relaxed);
    auto rec = std::make_shared<Recording>();
    set_languages(*rec, settings_.languages());
    // In best mode what is left at the stop waits for the model too: shorter chunks, cut
    // at the speaker's pauses, leave less of it.
    rec->chunker = Chunker(settings_.cleanup_mode() == CleanupMode::Best);
    rec->capturing.store(true, std::memory_order_release);
    current_ = rec;
    recording_.store(true, std::memory_order_release);

    try {
        if (!in_) {
            throw std::runtime_error("No audio input available");
        }
        // Each stream feeds its own recording, so a stream that failed to stop can never
        // write into a later recording's blocks.
        stream_ = in_->open(settings_.mic(), SAMPLE_RATE,
                            [this, rec](const float* samples, std::size_t count) {
                                _audio_cb(rec, samples, count);
                            });
        try {
            stream_->start();
        } catch (...) {
            // Leave the device free for the next attempt.
            try {
                stream_->close();
            } catch (...) {
            }
            throw;
        }
    } catch (const std::exception& e) {
        rec->capturing.store(false, std::memory_order_release);
        recording_.store(false, std::memory_order_release);
        log("Mic error:", e.what());
        messages_.state(EngineState::Error, std::string("Microphone error: ") + e.what());
        return;
    }

    if (ducker_ && settings_.duck_audio()) {
        ducker_->duck();  // put back when the stream stops (_stop_stream)
    }
    if (settings_.sounds()) {
        _beep(START_BEEP_HZ);
    }
    if (hooks_.started) {
        hooks_.started(*rec);
    }
    messages_.state(EngineState::Listening, "Listening... tap again when done");
    log("Listening");
}

void Recorder::_stop() {
    recording_.store(false, std::memory_order_release);
    std::shared_ptr<Recording> rec = current_;
    rec->capturing.store(false, std::memory_order_release);
    _stop_stream();
    hold_from_.reset();
    {
        // Under its lock: words the chunk worker posts for it come before this stop's
        // messages, and so before the next recording's.
        std::lock_guard rec_guard(rec->mutex);
        rec->stopped = true;
    }

    if (settings_.sounds()) {
        _beep(STOP_BEEP_HZ);
    }
    hooks_.stopped(rec->chunker.take_rest(), rec);
}

void Recorder::_stop_stream() noexcept {
    // Every way a recording ends comes here: a stop, a cancel, the shut-down.
    if (ducker_) {
        ducker_->restore();
    }
    if (stream_) {
        try {
            stream_->stop();
            stream_->close();
        } catch (...) {
            // A failed stop skips the close; either way the recording goes on to finish.
        }
    }
}

void Recorder::_stop_monitor_locked() noexcept {
    if (monitor_) {
        try {
            monitor_->stop();
            monitor_->close();
        } catch (...) {
        }
        monitor_.reset();
    }
    monitor_level_.store(0.0f, std::memory_order_relaxed);
}

void Recorder::_audio_cb(const std::shared_ptr<Recording>& rec, const float* samples,
                         std::size_t count) {
    if (!recording() || !rec->capturing.load(std::memory_order_acquire)) {
        return;
    }
    const float peak = peak_of(samples, count);
    level_.store(peak, std::memory_order_relaxed);
    level_samples_.fetch_add(count, std::memory_order_relaxed);
    if (peak > 0.0f) {
        any_sound_.store(true, std::memory_order_relaxed);
    }
    try {
        const bool keeping_up = rec->untranscribed.load(std::memory_order_acquire) == 0 &&
                                !rec->cleaning->load(std::memory_order_acquire);
        std::optional<std::vector<float>> chunk = rec->chunker.add({samples, count}, keeping_up);
        if (chunk) {
            rec->untranscribed.fetch_add(1, std::memory_order_acq_rel);
            hooks_.chunk(rec, std::move(*chunk));
        }
    } catch (const std::exception& e) {
        // The audio thread cannot stop its own stream: it stops feeding this recording,
        // and the other programs' sound comes back now rather than at the stop.
        rec->capturing.store(false, std::memory_order_release);
        if (ducker_) {
            ducker_->restore();
        }
        log("Recording failed:", e.what());
    }
}

void Recorder::_beep(double freq) {
    beep(out_, freq);
}

}  // namespace vocarra
