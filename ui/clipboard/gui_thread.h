#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vocarra {

// Thrown when the GUI thread did not take or finish a handed-over call in time.
class GuiThreadTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How long a call handed to the GUI thread may wait: `to_start` for the GUI thread to pick
// it up, and `to_finish` once it runs (a clipboard read from another program may take Qt
// a few seconds of its own).
struct GuiCallLimits {
    std::chrono::milliseconds to_start{3000};
    std::chrono::milliseconds to_finish{8000};
};

// Runs `f` on the GUI thread and gives back its result or its exception, waiting at most
// `limits`. A call that has not started when the wait ends never runs, so nothing happens
// behind the caller's back after it gave up; one that ran over is left to finish and its
// result dropped. From the GUI thread itself `f` simply runs. `what` names the work in the
// time-out's message.
template <class F>
auto call_on_gui_thread(F f, const std::string& what, GuiCallLimits limits = {}) -> decltype(f()) {
    using Result = decltype(f());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        throw std::runtime_error("no application, so no " + what);
    }
    if (QThread::currentThread() == app->thread()) {
        return f();
    }

    enum class Stage { WAITING, RUNNING, DONE, ABANDONED };
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        Stage stage = Stage::WAITING;
        std::optional<Result> result;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    const bool posted = QMetaObject::invokeMethod(
        app,
        [call, f = std::move(f)]() mutable {
            {
                std::lock_guard lock(call->mutex);
                if (call->stage == Stage::ABANDONED) {
                    return;
                }
                call->stage = Stage::RUNNING;
            }
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(f());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(call->mutex);
                call->result = std::move(result);
                call->error = error;
                call->stage = Stage::DONE;
            }
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted) {
        throw std::runtime_error("the " + what + " could not be reached");
    }

    std::unique_lock lock(call->mutex);
    if (!call->changed.wait_for(lock, limits.to_start,
                                [&] { return call->stage != Stage::WAITING; })) {
        call->stage = Stage::ABANDONED;
        throw GuiThreadTimeout("the " + what + " did not answer within " +
                               std::to_string(limits.to_start.count()) +
                               " ms (the window is busy or stuck)");
    }
    if (!call->changed.wait_for(lock, limits.to_finish,
                                [&] { return call->stage == Stage::DONE; })) {
        throw GuiThreadTimeout("the " + what + " did not finish within " +
                               std::to_string(limits.to_finish.count()) + " ms");
    }
    if (call->error) {
        std::rethrow_exception(call->error);
    }
    return std::move(*call->result);
}

}  // namespace vocarra
