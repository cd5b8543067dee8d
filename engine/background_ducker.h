#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/sound_ducker.h"

namespace vocarra {

// Carries out a ducker's duck() and restore() on a thread of its own, so that a sound
// server slow to answer (a ducker may wait seconds for it) never holds up the caller: a
// tap, a cancel, the audio thread. The calls return at once; the inner ducker gets each of
// them, one at a time, in the order they were made. Without a thread (none could be
// started) the calls are carried out in place.
class BackgroundDucker final : public SoundDucker {
  public:
    explicit BackgroundDucker(SoundDucker* inner);
    // Carries out the calls still waiting (the last restore()), then ends the thread.
    ~BackgroundDucker() override;
    BackgroundDucker(const BackgroundDucker&) = delete;
    BackgroundDucker& operator=(const BackgroundDucker&) = delete;

    void duck() noexcept override;
    void restore() noexcept override;

  private:
    void _ask(bool duck) noexcept;
    void _run();

    SoundDucker* inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<bool> calls_;  // true: duck(); under mutex_
    bool quit_ = false;       // under mutex_
    std::thread thread_;
};

}  // namespace vocarra
