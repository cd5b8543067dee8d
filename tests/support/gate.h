#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "tests/support/wait_limit.h"

namespace vocarra::test {

// A latch that holds callers until it is opened. Every wait gives up after its limit and
// says on stderr what it waited for: a gate nobody opens fails the test instead of hanging
// it.
class Gate {
  public:
    void open() {
        std::lock_guard guard(m_);
        open_ = true;
        cv_.notify_all();
    }

    // Held until open(); false when the gate is still shut after `limit`.
    [[nodiscard]] bool wait(std::chrono::milliseconds limit = WAIT_LIMIT) {
        std::unique_lock guard(m_);
        ++waiting_;
        cv_.notify_all();
        if (cv_.wait_for(guard, limit, [&] { return open_; })) {
            return true;
        }
        std::fprintf(stderr, "Gate: nobody opened the gate within %lld ms\n",
                     static_cast<long long>(limit.count()));
        return false;
    }

    // wait() for a stand-in part on another thread: a gate still shut after `limit` makes
    // the part fail (throws std::runtime_error).
    void hold(std::chrono::milliseconds limit = WAIT_LIMIT) {
        if (!wait(limit)) {
            throw std::runtime_error("the gate was never opened");
        }
    }

    // Waits until `n` callers are held (or have passed); false after `limit`.
    [[nodiscard]] bool wait_for_waiters(int n, std::chrono::milliseconds limit = WAIT_LIMIT) {
        std::unique_lock guard(m_);
        if (cv_.wait_for(guard, limit, [&] { return waiting_ >= n; })) {
            return true;
        }
        std::fprintf(stderr, "Gate: %d of %d callers arrived within %lld ms\n", waiting_, n,
                     static_cast<long long>(limit.count()));
        return false;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

}  // namespace vocarra::test
