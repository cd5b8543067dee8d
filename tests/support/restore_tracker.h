#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/typing/clipboard_typist.h"
#include "tests/support/wait_limit.h"

namespace vocarra::test {

// Starts each restore on a detached thread, as the typist's own starter does, and counts
// the restores started and ended, so a test waits for the restore itself, not for a time.
class RestoreTracker : public std::enable_shared_from_this<RestoreTracker> {
  public:
    TaskStarter starter() {
        return [self = shared_from_this()](std::function<void()> task) {
            {
                std::lock_guard lock(self->mutex_);
                ++self->started_;
            }
            std::thread([self, task = std::move(task)] {
                task();
                std::lock_guard lock(self->mutex_);
                ++self->ended_;
                self->changed_.notify_all();
            }).detach();
        };
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Waits until `n` restores have ended; false after WAIT_LIMIT.
    [[nodiscard]] bool wait_ended(int n) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, WAIT_LIMIT, [&] { return ended_ >= n; })) {
            return true;
        }
        std::fprintf(stderr, "RestoreTracker: %d of %d restores ended in time\n", ended_, n);
        return false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int ended_ = 0;
};

}  // namespace vocarra::test
