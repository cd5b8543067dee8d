#include "tests/support/scripted_mic.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/constants.h"

namespace vocarra::test {

class ScriptedMic::Stream final : public InputStream {
  public:
    Stream(ScriptedMic& mic, AudioBlockCallback callback)
        : mic_(mic), callback_(std::move(callback)) {}
    ~Stream() override { mic_._stop(); }
    void start() override { mic_._start(callback_); }
    void stop() override { mic_._stop(); }
    void close() override { mic_._stop(); }

  private:
    ScriptedMic& mic_;
    AudioBlockCallback callback_;
};

class ScriptedMic::Input final : public AudioInput {
  public:
    explicit Input(ScriptedMic& mic) : mic_(mic) {}
    std::unique_ptr<InputStream> open(std::optional<int>, int sample_rate,
                                      AudioBlockCallback callback) override {
        if (sample_rate != SAMPLE_RATE) {
            throw std::runtime_error("the scripted microphone plays 16000 Hz only");
        }
        return std::make_unique<Stream>(mic_, std::move(callback));
    }

  private:
    ScriptedMic& mic_;
};

std::unique_ptr<AudioInput> ScriptedMic::input() {
    return std::make_unique<Input>(*this);
}

void ScriptedMic::set_script(MicScript script) {
    std::lock_guard guard(mutex_);
    script_ = std::move(script);
}

std::optional<ScriptedMic::TimePoint> ScriptedMic::wait_until_played(
    std::chrono::milliseconds limit) {
    std::unique_lock guard(mutex_);
    if (!changed_.wait_for(guard, limit, [&] { return played_; })) {
        std::fprintf(stderr, "ScriptedMic: the script was not played within %lld ms\n",
                     static_cast<long long>(limit.count()));
        return std::nullopt;
    }
    return played_at_;
}

bool ScriptedMic::wait_for_blocks(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock guard(mutex_);
    if (!changed_.wait_for(guard, limit, [&] { return blocks_ >= n; })) {
        std::fprintf(stderr, "ScriptedMic: %zu of %zu blocks delivered within %lld ms\n", blocks_,
                     n, static_cast<long long>(limit.count()));
        return false;
    }
    return true;
}

void ScriptedMic::hold_after(std::size_t n) {
    std::lock_guard guard(mutex_);
    hold_after_ = n;
}

std::size_t ScriptedMic::blocks() {
    std::lock_guard guard(mutex_);
    return blocks_;
}

void ScriptedMic::_start(AudioBlockCallback callback) {
    _stop();  // one stream at a time
    {
        std::lock_guard hold(hold_mutex_);
        hold_released_ = false;
    }
    std::lock_guard guard(mutex_);
    stop_requested_ = false;
    played_ = false;
    player_ =
        std::thread([this, cb = std::move(callback), script = script_] { _play(cb, script); });
}

void ScriptedMic::_stop() {
    std::thread t;
    {
        std::lock_guard guard(mutex_);
        stop_requested_ = true;
        t = std::move(player_);
    }
    changed_.notify_all();
    {
        std::lock_guard hold(hold_mutex_);
        hold_released_ = true;
    }
    hold_released_cv_.notify_all();
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
        t.join();
    }
}

void ScriptedMic::_play(const AudioBlockCallback& callback, const MicScript& script) {
    using std::chrono::duration;
    using std::chrono::duration_cast;
    std::unique_lock guard(mutex_);
    const std::vector<float>& samples = script.samples;
    const double pace = std::max(1e-3, script.pace);
    const std::size_t fast = std::min(script.fast_samples, samples.size());
    const TimePoint begin = std::chrono::steady_clock::now();
    // When sample `s` has been captured, in seconds after the start.
    auto due = [&](std::size_t s) {
        const double sr = SAMPLE_RATE;
        if (s <= fast) {
            return static_cast<double>(s) / sr / pace;
        }
        return static_cast<double>(fast) / sr / pace + static_cast<double>(s - fast) / sr;
    };

    std::vector<float> block;
    for (std::size_t i = 0; i < samples.size() && !stop_requested_; i += BLOCK) {
        const std::size_t n = std::min(BLOCK, samples.size() - i);
        const TimePoint at = begin + duration_cast<std::chrono::steady_clock::duration>(
                                         duration<double>(due(i + n)));
        if (changed_.wait_until(guard, at, [&] { return stop_requested_; })) {
            break;
        }
        // The audio library hands out its own buffer; the callback must copy it.
        block.assign(samples.begin() + static_cast<std::ptrdiff_t>(i),
                     samples.begin() + static_cast<std::ptrdiff_t>(i + n));
        ++blocks_;  // counted as it is handed over, so a waiter wakes with it in flight
        changed_.notify_all();
        const bool hold = hold_after_ && blocks_ == *hold_after_;
        guard.unlock();
        callback(block.data(), n);
        if (hold) {
            std::unique_lock held(hold_mutex_);
            hold_released_cv_.wait_for(held, WAIT_LIMIT, [&] { return hold_released_; });
        }
        guard.lock();
    }
    played_ = true;
    played_at_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}

}  // namespace vocarra::test
