#include "engine/background_ducker.h"

#include <exception>

#include "core/log.h"

namespace vocarra {

namespace {

void call(SoundDucker& ducker, bool duck) noexcept {
    if (duck) {
        ducker.duck();
    } else {
        ducker.restore();
    }
}

}  // namespace

BackgroundDucker::BackgroundDucker(SoundDucker* inner) : inner_(inner) {
    try {
        thread_ = std::thread([this] { _run(); });
    } catch (const std::exception& e) {
        log("Sound: no thread to turn other sound down from:", e.what(), "- done in place");
    }
}

BackgroundDucker::~BackgroundDucker() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundDucker::duck() noexcept {
    _ask(true);
}

void BackgroundDucker::restore() noexcept {
    _ask(false);
}

void BackgroundDucker::_ask(bool duck) noexcept {
    if (!thread_.joinable()) {
        call(*inner_, duck);
        return;
    }
    {
        std::lock_guard guard(mutex_);
        calls_.push_back(duck);
    }
    changed_.notify_all();
}

void BackgroundDucker::_run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || !calls_.empty(); });
        if (calls_.empty()) {
            break;  // quit, with nothing left to carry out
        }
        const bool duck = calls_.front();
        calls_.pop_front();
        lock.unlock();
        call(*inner_, duck);
        lock.lock();
    }
}

}  // namespace vocarra
