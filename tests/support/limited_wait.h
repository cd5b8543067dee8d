#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/support/wait_limit.h"

namespace vocarra::test {

// Ends the test program, saying what it waited for, when a wait ran out that a join or a
// destructor after it would repeat without a limit: failing the test and going on would
// only hang it there until ctest's own time-out.
inline void stop_unless_ended(bool ended, const char* what,
                              std::chrono::milliseconds limit = WAIT_LIMIT) {
    if (ended) {
        return;
    }
    std::fprintf(stderr, "%s did not end within %lld ms; stopping the tests here\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(nullptr);
    std::_Exit(1);
}

// A thread whose join has a limit (stop_unless_ended when it runs out).
class LimitedThread {
  public:
    template <class F>
    explicit LimitedThread(F&& f) : done_(std::make_shared<Done>()) {
        thread_ = std::thread([f = std::forward<F>(f), done = done_]() mutable {
            f();
            std::lock_guard guard(done->m);
            done->ended = true;
            done->cv.notify_all();
        });
    }
    ~LimitedThread() {
        if (thread_.joinable()) {
            join("a test's thread");
        }
    }
    LimitedThread(const LimitedThread&) = delete;
    LimitedThread& operator=(const LimitedThread&) = delete;

    // Joins the thread once its work has ended; `what` names the work in the message.
    void join(const char* what, std::chrono::milliseconds limit = WAIT_LIMIT) {
        bool ended = false;
        {
            std::unique_lock guard(done_->m);
            ended = done_->cv.wait_for(guard, limit, [&] { return done_->ended; });
        }
        stop_unless_ended(ended, what, limit);
        thread_.join();
    }

  private:
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool ended = false;
    };
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

}  // namespace vocarra::test
