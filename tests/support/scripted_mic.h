#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/audio.h"
#include "tests/support/wait_limit.h"

namespace vocarra::test {

// What the next stream plays: the samples, and the pace at which they arrive. The first
// `fast_samples` arrive `pace` times faster than real time, the rest in real time.
struct MicScript {
    std::vector<float> samples;
    double pace = 1.0;
    std::size_t fast_samples = 0;
};

// A microphone that plays a script from a thread of its own, in blocks of 512 samples,
// each block delivered when it is due by the script's clock (as a sound card would, at
// the end of the block's time). The callback runs on that thread without any lock that
// stop() takes, as a sound card's does; stop() waits for a block in flight, as the audio
// library does.
class ScriptedMic {
  public:
    static constexpr std::size_t BLOCK = 512;
    using TimePoint = std::chrono::steady_clock::time_point;

    // The script of the next stream to open.
    void set_script(MicScript script);
    // Waits until the running stream has delivered its whole script; the time of the
    // last block, or nullopt when it has not within `limit`.
    std::optional<TimePoint> wait_until_played(std::chrono::milliseconds limit = WAIT_LIMIT);
    // Waits until `n` blocks in all (over every stream) have been handed to the callback
    // (the last one may still be in it); false when they have not within `limit`.
    [[nodiscard]] bool wait_for_blocks(std::size_t n, std::chrono::milliseconds limit = WAIT_LIMIT);
    // Blocks handed to the callback so far, over every stream.
    std::size_t blocks();
    // After block `n` (counted over every stream) the stream's thread synchronises with
    // nothing but the stream's stop, which it waits for (up to WAIT_LIMIT): as with a sound
    // card's thread, whatever that block's callback wrote is ordered before a reader only
    // by the stop, so ThreadSanitizer sees every read that does not wait for it.
    void hold_after(std::size_t n);

    std::unique_ptr<AudioInput> input();

  private:
    class Input;
    class Stream;

    void _play(const AudioBlockCallback& callback, const MicScript& script);
    void _start(AudioBlockCallback callback);
    void _stop();

    std::mutex mutex_;
    std::condition_variable changed_;
    MicScript script_;
    bool stop_requested_ = false;
    bool played_ = false;
    std::size_t blocks_ = 0;
    TimePoint played_at_{};
    std::optional<std::size_t> hold_after_;
    std::thread player_;

    // Kept apart from mutex_, which the test's waits take: only stop() releases a hold.
    std::mutex hold_mutex_;
    std::condition_variable hold_released_cv_;
    bool hold_released_ = false;
};

}  // namespace vocarra::test
