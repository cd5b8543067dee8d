// Construction, status messages and recording control.
#include "engine/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/thread_budget.h"
#include "engine/recording.h"
#include "text/text.h"

namespace vocarra {

namespace {

// Taps closer together than this to the last accepted one are ignored.
constexpr double DEBOUNCE_SECONDS = 0.8;

// The cleaner used when none is given: always the quick cleanup.
class QuickCleaner final : public TextCleaner {
  public:
    void load_in_background() override {}
    bool ready() const override { return false; }
    bool failed() const override { return false; }
    std::string clean(const std::string& raw, const std::vector<std::string>&) override {
        return fast_cleanup(raw);
    }
};

}  // namespace

Engine::Engine(Settings& settings, UiQueue& ui_queue, EngineParts parts)
    : settings_(settings), ui_(ui_queue), parts_(std::move(parts)) {
    if (!parts_.clock) {
        parts_.clock = std::make_unique<SystemClock>();
    }
    clock_ = parts_.clock.get();
    if (!parts_.machine_busy) {
        parts_.machine_busy = [] { return thread_budget().crowded(); };
    }
    if (parts_.make_cleaner) {
        cleaner_ = parts_.make_cleaner([this](const std::string& text) { model_status(text); });
    }
    if (!cleaner_) {
        cleaner_ = std::make_unique<QuickCleaner>();
    }
    // The speech model goes first: a cleaning waits between its passes while it runs.
    cleaner_->set_between_passes([this] { _wait_for_speech_idle(); });
    if (parts_.typist) {
        // The typist outlives no engine: it is one of the parts, destroyed with them.
        parts_.typist->on_paste_not_landed([this] {
            status(EngineState::Error,
                   "Couldn't paste - the text is on the clipboard and in History");
        });
    }
    worker_ = std::thread([this] { _chunk_worker(); });
}

Engine::~Engine() {
    {
        // No key callback may reach this engine any more.
        std::lock_guard guard(hotkey_mutex_);
        _remove_hotkey_hooks();
    }
    {
        std::lock_guard guard(lock_);
        if (recording_.load()) {
            recording_.store(false, std::memory_order_release);
            if (current_) {
                current_->capturing.store(false, std::memory_order_release);
            }
            try {
                stream_->stop();
                stream_->close();
            } catch (...) {
            }
        }
        stream_.reset();
        _stop_monitor_locked();
    }
    wait_idle();
    ChunkItem quit;
    quit.kind = ChunkItem::Kind::Quit;
    pending_chunks_.put(std::move(quit));
    worker_.join();
    // A recording still going on: its pieces must stop before the cleaner goes (the audio
    // stream's callback may keep the recording itself alive).
    std::shared_ptr<Recording> rec;
    {
        std::lock_guard guard(lock_);
        rec = std::move(current_);
    }
    if (rec) {
        std::unique_ptr<PieceCleaner> pieces;
        {
            std::lock_guard guard(rec->mutex);
            pieces = std::move(rec->pieces);
        }
    }
}

void Engine::status(EngineState state, std::string text) noexcept {
    try {
        ui_.put(StateMessage{state, std::move(text)});
    } catch (...) {
        // Only an allocation can fail here; the message is then lost.
    }
}

void Engine::model_status(std::string text) noexcept {
    try {
        ui_.put(ModelMessage{std::move(text)});
    } catch (...) {
        // Only an allocation can fail here; the message is then lost.
    }
}

void Engine::toggle() {
    std::lock_guard guard(lock_);
    _toggle_locked();
}

bool Engine::_toggle_locked() {
    const double now = clock_->now();
    if (last_toggle_ && now - *last_toggle_ < DEBOUNCE_SECONDS - TIME_SLACK) {
        return false;
    }
    last_toggle_ = now;
    if (!whisper_.load()) {
        status(EngineState::Working, "Still loading - one sec...");
        return false;
    }
    if (!recording_.load(std::memory_order_acquire)) {
        _start();
        return recording_.load(std::memory_order_acquire);
    }
    _stop();
    return false;
}

void Engine::start_monitor(std::optional<int> device) {
    std::lock_guard guard(lock_);
    _stop_monitor_locked();
    if (recording_.load(std::memory_order_acquire)) {
        return;  // the recording has the microphone
    }
    if (!parts_.audio_in) {
        throw std::runtime_error("No audio input available");
    }
    std::unique_ptr<InputStream> stream =
        parts_.audio_in->open(device, SAMPLE_RATE, [this](const float* samples, std::size_t n) {
            float peak = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
            monitor_level_.store(std::min(peak, 1.0f), std::memory_order_relaxed);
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

void Engine::stop_monitor() noexcept {
    std::lock_guard guard(lock_);
    _stop_monitor_locked();
}

void Engine::_stop_monitor_locked() noexcept {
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

MicLevel Engine::mic_level() const {
    MicLevel m;
    m.level = recording() ? level_.load(std::memory_order_relaxed) : 0.0f;
    m.seconds = static_cast<double>(level_samples_.load(std::memory_order_relaxed)) / SAMPLE_RATE;
    m.any_sound = any_sound_.load(std::memory_order_relaxed);
    return m;
}

void Engine::cancel() {
    std::lock_guard guard(lock_);
    if (!recording_.load(std::memory_order_acquire)) {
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
        _retire(std::move(pieces));
    }
    cancelled_ = rec;
    cancelled_rest_ = rec->chunker.take_rest();

    if (settings_.sounds()) {
        _beep(CANCEL_BEEP_HZ);
    }
    log("Cancelled");
    status(EngineState::Idle, "Cancelled - tap " + ascii::upper(settings_.hotkey()) + " to talk");
    ui_.put(CancelledMessage{true});
}

void Engine::use_cancelled() {
    std::lock_guard guard(lock_);
    if (recording_.load(std::memory_order_acquire) || !cancelled_) {
        return;
    }
    std::shared_ptr<Recording> rec = std::move(cancelled_);
    std::vector<float> rest = std::move(cancelled_rest_);
    cancelled_.reset();
    cancelled_rest_ = {};
    ui_.put(CancelledMessage{false});
    log("Using the cancelled recording");
    // Its chunks stay held by the worker until the end marker; the finishing run
    // transcribes them itself, in order.
    _start_finishing(std::move(rest), std::move(rec));
}

void Engine::_start() {
    if (cancelled_) {
        // A new recording: the cancelled one is let go.
        cancelled_.reset();
        cancelled_rest_ = {};
        ui_.put(CancelledMessage{false});
    }
    _stop_monitor_locked();  // the recording takes the microphone
    level_.store(0.0f, std::memory_order_relaxed);
    level_samples_.store(0, std::memory_order_relaxed);
    any_sound_.store(false, std::memory_order_relaxed);
    auto rec = std::make_shared<Recording>();
    rec->capturing.store(true, std::memory_order_release);
    current_ = rec;
    recording_.store(true, std::memory_order_release);

    try {
        if (!parts_.audio_in) {
            throw std::runtime_error("No audio input available");
        }
        // Each stream feeds its own recording, so a stream that failed to stop can never
        // write into a later recording's blocks.
        stream_ = parts_.audio_in->open(settings_.mic(), SAMPLE_RATE,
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
        status(EngineState::Error, std::string("Microphone error: ") + e.what());
        return;
    }

    if (settings_.sounds()) {
        _beep(START_BEEP_HZ);
    }
    status(EngineState::Listening, "Listening... tap again when done");
    log("Listening");
}

void Engine::_stop_stream() noexcept {
    if (stream_) {
        try {
            stream_->stop();
            stream_->close();
        } catch (...) {
            // A failed stop skips the close; either way the recording goes on to finish.
        }
    }
}

void Engine::_stop() {
    recording_.store(false, std::memory_order_release);
    std::shared_ptr<Recording> rec = current_;
    rec->capturing.store(false, std::memory_order_release);
    _stop_stream();
    hold_from_.reset();

    if (settings_.sounds()) {
        _beep(STOP_BEEP_HZ);
    }
    _start_finishing(rec->chunker.take_rest(), rec);
}

template <class Task>
void Engine::_run_counted(Task task) {
    {
        std::lock_guard guard(finishing_mutex_);
        ++finishing_runs_;
    }
    const auto done = [this] {
        std::lock_guard guard(finishing_mutex_);
        --finishing_runs_;
        finishing_done_.notify_all();
    };
    try {
        std::thread([task = std::move(task), done]() mutable {
            task();
            done();
        }).detach();
    } catch (...) {
        done();
        throw;
    }
}

void Engine::_retire(std::unique_ptr<PieceCleaner> pieces) {
    // Its destructor waits for the piece being cleaned: counted like a finishing run, so
    // the engine outlives it, and off the caller's thread, so no tap waits for it.
    try {
        _run_counted([pieces = std::move(pieces)]() mutable { pieces.reset(); });
    } catch (...) {
        // No thread: it stopped here, as the task went.
    }
}

void Engine::_start_finishing(std::vector<float> rest, std::shared_ptr<Recording> rec) {
    PasteOrder::Ticket turn = paste_order_.take();
    _run_counted([this, rest = std::move(rest), rec, turn = std::move(turn)]() mutable {
        _finish(std::move(rest), rec, std::move(turn));
    });
}

void Engine::wait_idle() {
    std::unique_lock guard(finishing_mutex_);
    finishing_done_.wait(guard, [this] { return finishing_runs_ == 0; });
}

bool Engine::wait_idle_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(finishing_mutex_);
    return finishing_done_.wait_for(guard, timeout, [this] { return finishing_runs_ == 0; });
}

void Engine::_beep(double freq) {
    beep(parts_.audio_out.get(), freq);
}

}  // namespace vocarra
